/*
 * Makes one sysfs GPIO pin an output and keeps its value file open until the next successful setup
 * or destruction. open_output exports the pin only when its direction file cannot be opened, and
 * it writes the direction before it opens the value file. A failure at any step is logged and
 * gives -1.
 */
#include "gpio_pin.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "bus/log.h"

namespace tavrel {

GpioPin::GpioPin(std::string r) : root(std::move(r)) {}

GpioPin::~GpioPin() {
    if (valueFd >= 0) ::close(valueFd);
}

int GpioPin::open_output(int pin) {
    const std::string n = std::to_string(pin);
    const std::string dir = root + "/gpio" + n;
    int fd = ::open((dir + "/direction").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        const std::string exportPath = root + "/export";
        const int ex = ::open(exportPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (ex < 0) {
            TAVREL_LOGS(ERROR) << "Unable to open " << exportPath << std::endl;
            return -1;
        }
        const ssize_t w = ::write(ex, n.data(), n.size());
        // A short write is a failure too, since a cut number names another pin: 23 cut to one byte
        // would export pin 2.
        if (w != static_cast<ssize_t>(n.size())) {
            TAVREL_LOGS(ERROR) << "Error writing to " << exportPath << " (" << w << ")"
                               << std::endl;
            ::close(ex);
            return -1;
        }
        ::close(ex);
        fd = ::open((dir + "/direction").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            TAVREL_LOGS(ERROR) << "Unable to open " << dir << "/direction" << std::endl;
            return -1;
        }
    }
    if (::write(fd, "out", 3) != 3) {
        TAVREL_LOGS(ERROR) << "Error writing to " << dir << "/direction" << std::endl;
        ::close(fd);
        return -1;
    }
    ::close(fd);
    // A repeated call replaces the descriptor; without this close the earlier one would leak.
    if (valueFd >= 0) ::close(valueFd);
    valueFd = ::open((dir + "/value").c_str(), O_WRONLY | O_CLOEXEC);
    if (valueFd < 0) {
        TAVREL_LOGS(ERROR) << "Unable to open " << dir << "/value" << std::endl;
        return -1;
    }
    return 0;
}

}  // namespace tavrel
