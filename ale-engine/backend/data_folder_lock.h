// The engine's claim on its data folder: an flock'd "engine.lock" in it,
// taken before anything else in the folder is touched and held until the
// backend goes. A second engine on the same folder (another process, or a
// second backend in this one) fails to take it and must leave the folder
// alone: it would otherwise replace the running engine's token.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel {

// Thrown when another engine holds the folder; what() names it.
struct data_folder_in_use : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class data_folder_lock {
public:
    static constexpr const char* file_name = "engine.lock";

    // Takes the lock (the file is created 0600 when absent) and writes this
    // process's id into it. Throws data_folder_in_use, naming the holder's
    // process id when the file tells it, or std::runtime_error when the file
    // cannot be opened.
    explicit data_folder_lock(const std::string& folder);
    ~data_folder_lock();
    data_folder_lock(const data_folder_lock&) = delete;
    data_folder_lock& operator=(const data_folder_lock&) = delete;

private:
    int fd = -1;
};

}  // namespace tavrel
