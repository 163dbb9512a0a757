#pragma once
// A campaign's state, kept crash-safely in DIR/campaign.db (SQLite, every change a transaction
// that is on the disk before the next command goes out): its settings, each finger (its slot, its
// person, whether it enrolled, its template as the module stored it), each genuine attempt in the
// order it was made (its finger, condition, score or failure to acquire, and its features), and
// each impostor comparison. A run stopped anywhere continues from what the store holds.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

struct StoredFinger {
    int finger = 0;
    int slot = 0;
    int person = 0;
    bool enrolled = false;
    std::vector<unsigned char> templateBytes;  // as the module stored it; empty when not enrolled
};

struct StoredAttempt {
    int attempt = 0;  // its place in the campaign's order, from 0
    int finger = 0;
    std::string condition;
    bool acquired = false;
    int score = 0;
    std::vector<unsigned char> features;  // empty when not acquired
};

struct StoredComparison {
    int attempt = 0;
    int templateFinger = 0;
    int score = 0;
};

class CampaignStore {
  public:
    CampaignStore() = default;
    ~CampaignStore();
    CampaignStore(const CampaignStore&) = delete;
    CampaignStore& operator=(const CampaignStore&) = delete;

    // Opens DIR's store, or makes a new one when `create` (and none is there). false with a
    // message.
    bool open(const std::string& path, bool create, std::string* error);
    bool isOpen() const { return db_ != nullptr; }

    std::string setting(const std::string& name, const std::string& absent = "") const;
    bool putSetting(const std::string& name, const std::string& value);
    std::map<std::string, std::string> settings() const;

    bool putFinger(const StoredFinger& finger);
    std::vector<StoredFinger> fingers() const;
    bool putAttempt(const StoredAttempt& attempt);
    std::vector<StoredAttempt> attempts() const;
    // All of them in one transaction.
    bool putComparisons(const std::vector<StoredComparison>& comparisons);
    std::vector<StoredComparison> comparisons() const;

    // The last failure's words.
    const std::string& error() const { return error_; }

  private:
    bool run(const char* sql);
    sqlite3* db_ = nullptr;
    mutable std::string error_;
};
