#pragma once
// One digital line of the board, driven through the sysfs GPIO interface
// ("/sys/class/gpio"). A handle owns the export of its line and the open
// value file from gpio_init until gpio_release; it is used by one thread.

struct _gpio_t;
typedef struct _gpio_t gpio_t;

// Exports the line when its directory does not exist yet, sets its
// direction (0 input, anything else output; an output whose first level `val`
// is not 0 as "high", so that it never drives low in between), opens its
// value file and, for an output, writes the first level `val`. Null after
// undoing every step.
gpio_t *gpio_init(int num, int dir, int val);

// Closes the value file and unexports the line; the level is left as it is.
void gpio_release(gpio_t *gpio);

// The level of an input line as its value file gives it, or -1.
int gpio_read(gpio_t *gpio);

// Writes `val` to an output line once (repetition 0), or sends `repetition`
// pulses: the opposite level for 100 ms, then `val` for 100 ms, each time.
// 0, or -1 when the handle is not an open output or a write fails.
int gpio_write(gpio_t *gpio, int val, int repetition);
