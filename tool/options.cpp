#include "options.h"

#include <cstring>

namespace options {

const char *const usage_line = "usage: adpcm-roundtrip INPUT.wav STREAM OUTPUT.wav\n";

namespace {

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The options that take a value, and the values they take.
struct value_option {
    const char *name;
    std::uint32_t low;
    std::uint32_t high;
    const char *takes;  // for the usage line of a bad value
};
constexpr value_option quality_option{"--quality", 0, max_quality, "a level from 0 to 9"};
constexpr value_option rate_option{"--rate", 1, max_rate, "a sample rate from 1 to 2147483647"};
constexpr const value_option *value_options[] = {&quality_option, &rate_option};

// A decimal number of digits alone (no sign, no space) from low to high.
bool read_number(const char *text, const value_option &option, std::uint32_t &value) {
    if (*text == '\0') {
        return false;
    }
    std::uint64_t v = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(*c - '0');
        if (v > option.high) {
            return false;  // and stops before v could overflow
        }
    }
    if (v < option.low) {
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// The value option arg names, as "--name" or "--name=VALUE"; null if none.
const value_option *value_option_named(const char *arg) {
    for (const value_option *o : value_options) {
        const std::size_t length = std::strlen(o->name);
        if (std::strncmp(arg, o->name, length) == 0 && (arg[length] == '\0' || arg[length] == '=')) {
            return o;
        }
    }
    return nullptr;
}

// Whether arg is "--" or one of the options beside the round trip.
bool names_an_option(const char *arg) {
    return is(arg, "--") || is(arg, "--report") || is(arg, "--decode") ||
           value_option_named(arg) != nullptr;
}

command wrong(command c, problem why, const char *culprit, const char *value = nullptr) {
    c.error = why;
    c.culprit = culprit;
    c.value = value;
    return c;
}

}  // namespace

command parse(int argc, const char *const *argv) {
    command c;
    if (argc == 2 && (is(argv[1], "-h") || is(argv[1], "--help"))) {
        c.run = mode::help;
        return c;
    }
    if (argc == 2 && is(argv[1], "--version")) {
        c.run = mode::version;
        return c;
    }
    // Three arguments are three paths, whatever they look like, as they
    // always were, unless the first is one of the options beside the round
    // trip: then a path is missing, and the run must not guess which.
    if (argc == 4 && !names_an_option(argv[1])) {
        c.paths[0] = argv[1];
        c.paths[1] = argv[2];
        c.paths[2] = argv[3];
        c.path_count = 3;
        return c;
    }

    bool any_option = false;    // one of the options beside the round trip
    bool lone_option = false;   // -h, --help or --version among other arguments
    bool rate_given = false;
    const char *quality_given = nullptr;
    const char *report_given = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (is(arg, "--")) {
            any_option = true;
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            break;  // the first path; a lone "-" is one too
        }
        if (is(arg, "-h") || is(arg, "--help") || is(arg, "--version")) {
            lone_option = true;
            continue;
        }
        any_option = true;
        if (is(arg, "--report")) {
            c.report = true;
            report_given = arg;
            continue;
        }
        if (is(arg, "--decode")) {
            c.run = mode::decode_only;
            continue;
        }
        const value_option *option = value_option_named(arg);
        if (option == nullptr) {
            return wrong(c, problem::unknown_option, arg);
        }
        const char *value = nullptr;
        const std::size_t length = std::strlen(option->name);
        if (arg[length] == '=') {
            value = arg + length + 1;
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        if (value == nullptr || *value == '\0') {
            return wrong(c, problem::missing_value, option->name);
        }
        std::uint32_t number = 0;
        if (!read_number(value, *option, number)) {
            return wrong(c, problem::bad_value, option->name, value);
        }
        if (option == &quality_option) {
            c.quality = static_cast<int>(number);
            quality_given = option->name;
        } else {
            c.rate = number;
            rate_given = true;
        }
    }
    for (; i < argc; ++i) {
        if (c.path_count < 3) {
            c.paths[c.path_count] = argv[i];
        }
        ++c.path_count;
    }

    // A command line of paths (and help or version out of place) is wrong
    // as it always was, and says so with the plain usage line.
    if (lone_option || !any_option) {
        return wrong(c, problem::plain_usage, nullptr);
    }
    if (c.run == mode::decode_only) {
        if (quality_given != nullptr || report_given != nullptr) {
            return wrong(c, problem::not_with_decode,
                         quality_given != nullptr ? quality_given : report_given);
        }
        if (!rate_given) {
            return wrong(c, problem::decode_without_rate, nullptr);
        }
        if (c.path_count != 2) {
            return wrong(c, problem::path_count, nullptr);
        }
        return c;
    }
    if (rate_given) {
        return wrong(c, problem::rate_without_decode, rate_option.name);
    }
    if (c.path_count != 3) {
        return wrong(c, problem::path_count, nullptr);
    }
    return c;
}

void print_usage_error(const command &c, std::FILE *to) {
    if (c.error == problem::plain_usage) {
        (void)std::fputs(usage_line, to);
        return;
    }
    constexpr const char *prefix = "adpcm-roundtrip: ";
    constexpr const char *see_help = " (see adpcm-roundtrip --help)\n";
    const char *culprit = c.culprit != nullptr ? c.culprit : "";
    switch (c.error) {
    case problem::unknown_option:
        std::fprintf(to, "%sunknown option %s%s", prefix, culprit, see_help);
        break;
    case problem::missing_value:
        std::fprintf(to, "%s%s needs a value%s", prefix, culprit, see_help);
        break;
    case problem::bad_value: {
        const char *takes = is(culprit, rate_option.name) ? rate_option.takes : quality_option.takes;
        std::fprintf(to, "%s%s takes %s, not \"%s\"%s", prefix, culprit, takes,
                     c.value != nullptr ? c.value : "", see_help);
        break;
    }
    case problem::decode_without_rate:
        std::fprintf(to, "%s--decode needs --rate=HZ%s", prefix, see_help);
        break;
    case problem::rate_without_decode:
        std::fprintf(to, "%s--rate goes only with --decode%s", prefix, see_help);
        break;
    case problem::not_with_decode:
        std::fprintf(to, "%s%s does not go with --decode%s", prefix, culprit, see_help);
        break;
    case problem::path_count:
        if (c.run == mode::decode_only) {
            std::fprintf(to, "%s--decode takes two paths, STREAM OUTPUT.wav%s", prefix, see_help);
        } else {
            std::fprintf(to, "%sthe round trip takes three paths, INPUT.wav STREAM OUTPUT.wav%s",
                         prefix, see_help);
        }
        break;
    case problem::none:
    case problem::plain_usage:
        break;
    }
}

}  // namespace options
