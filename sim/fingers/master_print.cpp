/*
 * Returns each finger's master print from a process-wide cache guarded by one mutex. The lock is
 * held while a print grows, so calls never grow two prints at once. The seed depends on the finger
 * alone.
 */
#include "sim/fingers/master_print.h"

#include <map>
#include <mutex>

#include "sim/fingers/finger_image.h"
#include "sim/fingers/finger_pattern.h"

namespace sim {

// The prints of the fingers seen lately are kept.
std::shared_ptr<const RidgeField> MasterPrint(uint32_t finger) {
    static std::mutex mutex;
    static std::map<uint32_t, std::shared_ptr<const RidgeField>> prints;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = prints.find(finger);
    if (found != prints.end())
        return found->second;
    // When the cache is full it is emptied completely, but callers that still hold a shared_ptr
    // keep their print alive.
    if (prints.size() >= 32)
        prints.clear();
    auto print = std::make_shared<const RidgeField>(
        GrowRidges(PatternOf(finger), static_cast<int>(kImageWidth), static_cast<int>(kImageHeight),
                   0x9A1Du ^ (static_cast<uint64_t>(finger) << 16)));
    prints.emplace(finger, print);
    return print;
}

}  // namespace sim
