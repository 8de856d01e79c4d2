// The engine's storage service: seven SQLite files in the engine's data
// folder, one table each, each served by a thread of its own on the table's
// request/reply mailbox pair. Other services never call into it; they send a
// request message and take the reply (and, for mirrored tables, the change
// events that precede it). Only the creator calls newSetting, stop and the
// destructor directly.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus/capabilities.h"
#include "bus/records.h"
#include "database/sqlite_util.h"

// Message classes of the schemas.
class SettingsDbCtrlMsg;
class LqaDbCtrlMsg;
class CapsDbCtrlMsg;
class AddressDbCtrlMsg;
class ChannelDbCtrlMsg;
class NetworkDbCtrlMsg;
class AleNetDbCtrlMsg;

namespace tavrel {

class database {
public:
    // Wall-clock time in milliseconds since the Unix epoch: LQA rows are
    // stamped with it and its windows reckoned from it. Tests install their
    // own to place rows exactly on the day and window boundaries.
    using wall_clock = std::function<int64_t()>;
    static int64_t system_now_ms();

    // Opens the seven files in `folder` (no trailing separator) and starts one
    // thread per table. Throws the int -1 when a table cannot be opened or
    // created; nothing is then left open or running. `busy_timeout_ms` is how
    // long a table waits for another process (the sqlite3 shell, a backup)
    // that holds its file locked before the request is answered ERR; tests
    // shorten it.
    explicit database(const std::string& folder, wall_clock now = system_now_ms,
                      int busy_timeout_ms = sql::default_busy_timeout_ms);
    virtual ~database();
    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // Clears `running`; the creator then wakes the mailboxes. Does not wait.
    void stop();

    // Stores a setting unless one of that name exists; 0, or -1 on failure.
    // Safe from any thread: the settings seeding at start calls it.
    int newSetting(const std::string& name, const std::string& value);
    // newSetting for many rows at once: one write to the file (and one wait
    // for the disk) per few hundred rows instead of one per row, which is
    // what a start that seeds every default spends its time on.
    int newSettings(const std::vector<std::pair<std::string, std::string>>& rows);

    // Creates the engine's data folder (and any missing parent) readable by
    // its owner only, as make_private_folder (private_folder.h) does. True
    // when it can be used.
    static bool make_data_folder(const std::string& folder);

    // Bounds of the averaging queries: the values come from the front end,
    // and the day count sets how far back a request reads and what it
    // allocates.
    static constexpr int max_lqa_days = 365;
    static constexpr int max_lqa_window_hours = 168;

    struct lqa_average {
        std::string name;
        double frequency = 0;
        double ber = 0;
        double sinad = 0;
    };

private:
    std::atomic<bool> running{false};

    sqlite3* settings_db = nullptr;
    sqlite3* lqa_db = nullptr;
    sqlite3* address_db = nullptr;
    sqlite3* channel_db = nullptr;
    sqlite3* network_db = nullptr;
    sqlite3* alenet_db = nullptr;
    sqlite3* caps_db = nullptr;

    std::string settings_file;
    std::string lqa_file;
    std::string address_file;
    std::string caps_file;
    std::string channel_file;
    std::string network_file;
    std::string alenet_file;

    std::thread settings_thread;
    std::thread lqa_thread;
    std::thread address_thread;
    std::thread caps_thread;
    std::thread channel_thread;
    std::thread network_thread;
    std::thread alenet_thread;

    std::vector<lqa_average> hourly_lqa[24];
    std::vector<lqa_average> sorted_lqa;

    wall_clock now_ms;
    int busy_timeout_ms;

    // Opening the tables.
    int open_table(sqlite3*& db, const std::string& path, const char* create,
                   const char* info_text);
    int settings_init();
    int lqa_init();
    int address_init();
    int caps_init();
    int channel_init();
    int network_init();
    int alenet_init();
    void close_all();

    // The request loops.
    void settings_run();
    void lqa_run();
    void address_run();
    void caps_run();
    void channel_run();
    void network_run();
    void alenet_run();

    // Settings.
    int insertSetting(const std::string& name, const std::string& value, bool* inserted);
    int modSetting(const std::string& name, const std::string& value);
    int deleteSetting(const std::string& name);
    int getSetting(const std::string& name, std::string& value);
    void SettingsDbEventDeliver(const SettingsDbCtrlMsg& msg);
    void serve_settings(SettingsDbCtrlMsg& msg);

    // Link quality.
    int newRecord(const std::string& address, const std::string& name, double frequency, int ber,
                  int sinad);
    int deleteOlderThan(int days);
    void computeSortedLqa(const std::vector<double>& frequencies, const std::string& address,
                          int days, int window_hours, bool sorted, int offset_hours,
                          std::vector<std::string>& names, std::vector<double>& frequencies_out,
                          std::vector<double>& ber_values, std::vector<double>& sinad_values);
    void computeHistoricalLqa(const std::vector<double>& frequencies, const std::string& address,
                              int days, std::vector<int>& values);
    void serve_lqa(LqaDbCtrlMsg& msg);

    // Capabilities.
    int newCaps(const std::string& address, const tavrel::capabilities& caps, int64_t timestamp);
    int deleteCaps(const std::string& address);
    int findCaps(const std::string& address, tavrel::capabilities& caps);
    void serve_caps(CapsDbCtrlMsg& msg);

    // Own addresses.
    int newAddress(const std::string& address, const std::string& network, int primary);
    int modAddress(const std::string& old_address, const std::string& old_network,
                   const std::string& address, const std::string& network, int primary);
    int deleteAddress(const std::string& address, const std::string& network);
    int findAddress(const std::string& address, const std::string& network,
                    tavrel::AleAddress& record);
    int getAddresses(std::vector<tavrel::AleAddress>& addresses);
    int insertAddress(const std::string& address, const std::string& network, int primary);
    void serve_address(AddressDbCtrlMsg& msg);

    // Channels.
    int newChannel(const std::string& name, double frequency, const std::string& mode, int scan,
                   bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic);
    int modChannel(const std::string& name, double frequency, const std::string& mode, int scan,
                   bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic);
    int deleteChannel(const std::string& name);
    int deleteChannels();
    int findChannel(double frequency, tavrel::Channel& channel);
    int findChannelByName(const std::string& name, tavrel::Channel& channel);
    int findChannels(const std::vector<double>& frequencies,
                     std::vector<tavrel::Channel>& channels);
    int getChannels(std::vector<tavrel::Channel>& channels);
    int getChannelsFiltered(const std::string& text, std::vector<tavrel::Channel>& channels);
    void serve_channel(ChannelDbCtrlMsg& msg);

    // Networks.
    int newNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                   const std::string& report_sys, bool voice, bool tx, bool filter_short_addrs,
                   const std::string& channels);
    int modNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                   const std::string& report_sys, bool voice, bool tx, bool filter_short_addrs,
                   const std::string& channels);
    int deleteNetwork(const std::string& name);
    int modNetworkScan(const std::string& name, int scan);
    int deleteNetworks();
    int findNetwork(const std::string& name, tavrel::Network& network);
    int getNetworks(std::vector<tavrel::Network>& networks);
    void serve_network(NetworkDbCtrlMsg& msg);

    // ALE nets.
    int newNet(const std::string& name, const std::string& address, const std::string& network,
               int link, int response, const std::string& members);
    int modNet(const std::string& name, const std::string& address, const std::string& network,
               int link, int response, const std::string& members);
    int deleteNet(const std::string& name);
    int deleteNets();
    int findNet(const std::string& name, tavrel::AleNet& net);
    int getNets(std::vector<tavrel::AleNet>& nets);
    void serve_alenet(AleNetDbCtrlMsg& msg);
};

}  // namespace tavrel
