// GpioPin: one pin of the Linux sysfs GPIO interface, made an output. The
// sysfs root is a parameter so that tests point it at a temporary tree.
// Used by one thread at a time (the driver's opening).
#pragma once

#include <string>

namespace tavrel {

class GpioPin {
public:
    explicit GpioPin(std::string root = "/sys/class/gpio");
    ~GpioPin();
    GpioPin(const GpioPin&) = delete;
    GpioPin& operator=(const GpioPin&) = delete;

    // Exports the pin when its direction file is missing, sets the
    // direction to "out" and holds the value file open. 0, or -1 with the
    // reason on standard error.
    int open_output(int pin);
    int value_fd() const { return valueFd; }

private:
    std::string root;
    int valueFd = -1;
};

}  // namespace tavrel
