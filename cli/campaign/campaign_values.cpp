// The campaign's own values from the command line, read and checked before the port is touched.
#include <cstdlib>

#include "cli/cli_request.h"
#include "cli/files/cli_files.h"

namespace {

// A whole number from lowest to highest. false with a message that names the option.
bool ReadNumber(const CliOptions& options, const char* name, long lowest, long highest, int* value,
                std::string* error) {
    // An option not given leaves *value at its default and is not an error.
    if (!options.Given(name))
        return true;
    std::string text = options.Value(name);
    char* end = nullptr;
    // The empty check and `*end` reject both "" and trailing text: "12x" stops at 'x' and fails,
    // "12" ends at the terminator and passes if within range.
    long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < lowest || number > highest) {
        *error = std::string(name) + " takes a whole number from " + std::to_string(lowest) +
                 " to " + std::to_string(highest) + ", not '" + text + "'";
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

// "1,1,2,2": the person of fingers 1, 2, 3, 4.
bool ReadPersons(const std::string& text, int fingers, std::vector<int>* persons,
                 std::string* error) {
    persons->clear();
    // Runs to text.size() inclusive so the item after the last comma is read; "1,1,2,2" yields
    // items at 0, 2, 4, 6 and stops when at becomes 8. An empty text or a trailing comma gives an
    // empty item and is refused.
    for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        long person = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || person < 1 || person > 1000000) {
            *error =
                "--persons takes a person number from 1 for each finger, separated by "
                "commas (\"1,1,2,2\": fingers 1 and 2 are one person's), not '" +
                text + "'";
            return false;
        }
        persons->push_back(static_cast<int>(person));
        at = comma + 1;
    }
    // The list must name exactly one person per finger: "1,1,2" for four fingers fails with 3
    // against 4.
    if (static_cast<int>(persons->size()) != fingers) {
        *error = "--persons names " + std::to_string(persons->size()) +
                 " fingers' persons; the "
                 "campaign has " +
                 std::to_string(fingers);
        return false;
    }
    return true;
}

}  // namespace

bool ReadCampaignValues(const CliOptions& options, CliRequest* request, std::string* error) {
    CampaignRequest& campaign = request->campaign;
    campaign.simulate = request->simulate;
    campaign.quiet = request->quiet;
    // --plan needs no folder and no port: it reads only --attempts and returns before the folder
    // and the other options are looked at.
    if (options.Given("--plan")) {
        std::string text = options.Value("--plan");
        char* end = nullptr;
        campaign.claimRate = std::strtod(text.c_str(), &end);
        // `!(claimRate > 0)` also refuses NaN, which fails every comparison; the rate must lie
        // strictly between 0 and 1.
        if (text.empty() || *end != '\0' || !(campaign.claimRate > 0) || campaign.claimRate >= 1) {
            *error =
                "--plan takes the rate to claim below, a number between 0 and 1 such as "
                "0.0001, not '" +
                text + "'";
            return false;
        }
        campaign.mode = CAMPAIGN_PLAN;
        return ReadNumber(options, "--attempts", 1, MOST_CAMPAIGN_ATTEMPTS, &campaign.attempts,
                          error);
    }
    // Every other mode works on exactly one folder argument.
    if (options.arguments.size() != 1 || options.arguments[0].empty()) {
        *error = "campaign needs one folder for its store and figures: quorvel-cli campaign DIR";
        return false;
    }
    campaign.folder = options.arguments[0];
    campaign.resume = options.Given("--resume");
    if (options.Given("--restore-slots"))
        campaign.mode = CAMPAIGN_RESTORE_SLOTS;
    // The seed is read through an int because ReadNumber writes ints, then widened; its range
    // starts at 1, so 0 cannot be asked for.
    int seed = 1;
    if (!ReadNumber(options, "--fingers", 2, MOST_CAMPAIGN_FINGERS, &campaign.fingers, error) ||
        !ReadNumber(options, "--attempts", 1, MOST_CAMPAIGN_ATTEMPTS, &campaign.attempts, error) ||
        !ReadNumber(options, "--level", 1, HIGHEST_SECURITY_LEVEL, &campaign.level, error) ||
        !ReadNumber(options, "--seed", 1, 2000000000, &seed, error))
        return false;
    campaign.seed = static_cast<uint32_t>(seed);
    // The default scratch range starts at DEFAULT_FIRST_SCRATCH_SLOT with one slot per finger: 10
    // fingers take slots 100 to 109. --fingers is read first so this range follows it.
    campaign.slots = {DEFAULT_FIRST_SCRATCH_SLOT, DEFAULT_FIRST_SCRATCH_SLOT + campaign.fingers - 1,
                      true};
    if (options.Given("--slots")) {
        if (!ParseSlotRange(options.Value("--slots"), &campaign.slots, error))
            return false;
        // A given range must hold exactly one slot per finger: --slots 100-104 with 10 fingers
        // names 5 and is refused.
        if (campaign.slots.last - campaign.slots.first + 1 != campaign.fingers) {
            *error = "--slots names " +
                     std::to_string(campaign.slots.last - campaign.slots.first + 1) +
                     " scratch slots; the campaign needs one for each of its " +
                     std::to_string(campaign.fingers) + " fingers";
            return false;
        }
    }
    if (options.Given("--condition")) {
        campaign.condition = options.Value("--condition");
        static const char* const known[] = {"normal", "dry", "wet", "partial", "smudged"};
        bool good = false;
        for (const char* name : known)
            good = good || campaign.condition == name;
        // A known condition is still refused without --simulate, and the message says which of the
        // two rules failed.
        if (!good || !request->simulate) {
            *error = request->simulate
                         ? "--condition takes normal, dry, wet, partial or smudged"
                         : "--condition is for --simulate: a real finger lies as it lies";
            return false;
        }
    }
    if (options.Given("--persons") &&
        !ReadPersons(options.Value("--persons"), campaign.fingers, &campaign.persons, error))
        return false;
    // Ends by checking the folder itself, after every option has passed.
    return CheckReportFolder(campaign.folder, error);
}
