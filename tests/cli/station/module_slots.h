#pragma once
// A test's fixture of simulated modules: each slot a link (slot-1, slot-2, ...) in a scratch
// folder to the pseudo-terminal of a module served in the test's process. A unit is put in
// (a new module behind the slot's link) and pulled (the module ends and the link goes, as a USB
// adapter's device goes when it is pulled out).
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/station/station_slots.h"
#include "sim/line/device_link.h"
#include "sim/module_server.h"

class ModuleSlots {
  public:
    explicit ModuleSlots(size_t count) : modules_(count), links_(count) {
        // Under TMPDIR, so that a test that runs a station in a process of its own keeps
        // everything that process leaves in one folder.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-slots-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder_ = pattern;
        for (size_t i = 0; i < count; ++i) {
            std::string name = "slot-" + std::to_string(i + 1);
            slots_.push_back({name, folder_ + "/" + name});
        }
    }
    ~ModuleSlots() {
        for (size_t i = 0; i < modules_.size(); ++i)
            pull(i);
        std::filesystem::remove_all(folder_);
    }
    ModuleSlots(const ModuleSlots&) = delete;
    ModuleSlots& operator=(const ModuleSlots&) = delete;

    const std::vector<StationSlot>& slots() const { return slots_; }
    const std::string& folder() const { return folder_; }

    // Puts a unit in: a module with its finger placed automatically, set up further by
    // configure. false when the module or its link could not be made.
    bool put(size_t i, uint32_t finger,
             const std::function<void(sim::ModuleServer&)>& configure = {}) {
        auto module = std::make_unique<sim::ModuleServer>();
        if (!module->ok())
            return false;
        module->setAutoFinger(finger);
        if (configure)
            configure(*module);
        auto link = std::make_unique<sim::DeviceLink>();
        std::string error;
        if (!link->make(slots_[i].port, module->devicePath(), &error))
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        modules_[i] = std::move(module);
        links_[i] = std::move(link);
        return true;
    }
    // Pulls the unit out, its adapter with it.
    void pull(size_t i) {
        std::unique_ptr<sim::ModuleServer> module;
        std::unique_ptr<sim::DeviceLink> link;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            module = std::move(modules_[i]);
            link = std::move(links_[i]);
        }
        link.reset();
        module.reset();
    }
    // The captures the unit in slot i has made; 0 for an empty slot.
    uint32_t captures(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return modules_[i] ? modules_[i]->captures() : 0;
    }

  private:
    std::string folder_;
    std::vector<StationSlot> slots_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<sim::ModuleServer>> modules_;
    std::vector<std::unique_ptr<sim::DeviceLink>> links_;
};
