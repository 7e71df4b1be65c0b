#include "options.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace options {

const char *const usage_line = "usage: adpcm-roundtrip INPUT.wav STREAM OUTPUT.wav\n";

namespace {

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The options that take a value, and the values they take.
struct value_option {
    const char *name;
    std::uint32_t low;
    std::uint32_t high;
    const char *takes;  // for the usage line of a bad value: "takes <takes> from low to high"
};
constexpr value_option quality_option{"--quality", 0, max_quality, "a level"};
constexpr value_option rate_option{"--rate", 1, max_rate, "a sample rate"};
constexpr value_option block_option{"--block", min_block, max_block, "a block size in bytes"};
constexpr value_option jobs_option{"--jobs", 1, max_jobs, "a thread count"};
// --nibbles takes a word, not a number; the range is unused.
constexpr value_option nibbles_option{"--nibbles", 0, 0, "low or high"};
// --decoder takes a word too.
constexpr value_option decoder_option{"--decoder", 0, 0, "standard, libavcodec or both"};
constexpr const value_option *value_options[] = {&quality_option, &rate_option,    &block_option,
                                                 &jobs_option,    &nibbles_option, &decoder_option};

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
        if (std::strncmp(arg, o->name, length) == 0 &&
            (arg[length] == '\0' || arg[length] == '=')) {
            return o;
        }
    }
    return nullptr;
}

// Whether arg is "--" or one of the options beside the round trip.
bool names_an_option(const char *arg) {
    return is(arg, "--") || is(arg, "--report") || is(arg, "--decode") || is(arg, "--encode") ||
           is(arg, "--wave") || value_option_named(arg) != nullptr;
}

// -h, --help and --version: options only as the sole argument.
bool is_lone_option(const char *arg) {
    return is(arg, "-h") || is(arg, "--help") || is(arg, "--version");
}

// A path that is more likely a mistyped option than a file: it begins with
// "--", is not an option, and nothing of that name exists.
bool looks_mistyped(const char *arg, exists_fn exists) {
    return arg[0] == '-' && arg[1] == '-' && arg[2] != '\0' && !names_an_option(arg) &&
           !exists(arg);
}

command wrong(command c, problem why, const char *culprit, const char *value = nullptr) {
    c.error = why;
    c.culprit = culprit;
    c.value = value;
    return c;
}

// What the options said, beyond the settings in the command.
struct seen_options {
    bool any = false;   // one of the options beside the round trip
    bool lone = false;  // -h, --help or --version among other arguments
    bool rate = false;
    bool decode = false;
    bool encode = false;
    const char *quality = nullptr;
    const char *report = nullptr;
    const char *block = nullptr;
    const char *jobs = nullptr;
    const char *nibbles = nullptr;
    const char *decoder = nullptr;
};

// Reads the value option at argv[i], with its value after "=" or in the
// next argument (i then moves onto it).
bool read_value_option(const value_option &option, int argc, const char *const *argv, int &i,
                       command &c, seen_options &seen) {
    const char *arg = argv[i];
    const std::size_t length = std::strlen(option.name);
    const char *value = nullptr;
    if (arg[length] == '=') {
        value = arg + length + 1;
    } else if (i + 1 < argc) {
        value = argv[++i];
    }
    if (value == nullptr || *value == '\0') {
        c = wrong(c, problem::missing_value, option.name);
        return false;
    }
    if (&option == &nibbles_option) {
        if (!is(value, "low") && !is(value, "high")) {
            c = wrong(c, problem::bad_nibbles, option.name, value);
            return false;
        }
        c.nibbles_high = is(value, "high");
        seen.nibbles = option.name;
        return true;
    }
    if (&option == &decoder_option) {
        if (is(value, "standard")) {
            c.decoder = ADPCM_DECODER_STANDARD;
        } else if (is(value, "libavcodec")) {
            c.decoder = ADPCM_DECODER_PRODUCT;
        } else if (is(value, "both")) {
            c.decoder = ADPCM_DECODER_BOTH;
        } else {
            c = wrong(c, problem::bad_decoder, option.name, value);
            return false;
        }
        seen.decoder = option.name;
        return true;
    }
    std::uint32_t number = 0;
    const bool read = read_number(value, option, number);
    if (&option == &block_option && (!read || number % 4 != 0)) {
        c = wrong(c, problem::bad_block, option.name, value);
        return false;
    }
    if (!read) {
        c = wrong(c, problem::bad_value, option.name, value);
        return false;
    }
    if (&option == &quality_option) {
        c.quality = static_cast<int>(number);
        seen.quality = option.name;
    } else if (&option == &block_option) {
        c.block = number;
        seen.block = option.name;
    } else if (&option == &jobs_option) {
        c.jobs = number;
        seen.jobs = option.name;
    } else {
        c.rate = number;
        seen.rate = true;
    }
    return true;
}

// Reads the option at argv[i] (moving i past a value that follows it).
// False, with the fault in c, when it is wrong.
bool read_option(int argc, const char *const *argv, int &i, command &c, seen_options &seen) {
    const char *arg = argv[i];
    if (is(arg, "-h") || is(arg, "--help") || is(arg, "--version")) {
        seen.lone = true;
        return true;
    }
    seen.any = true;
    if (is(arg, "--report")) {
        c.report = true;
        seen.report = arg;
        return true;
    }
    if (is(arg, "--decode")) {
        c.run = mode::decode_only;
        seen.decode = true;
        return true;
    }
    if (is(arg, "--encode")) {
        seen.encode = true;
        return true;
    }
    if (is(arg, "--wave")) {
        c.wave = true;
        return true;
    }
    const value_option *option = value_option_named(arg);
    if (option == nullptr) {
        c = wrong(c, problem::unknown_option, arg);
        return false;
    }
    return read_value_option(*option, argc, argv, i, c, seen);
}

// The first of the options given, or null.
const char *first_given(std::initializer_list<const char *> names) {
    const auto *found =
        std::find_if(names.begin(), names.end(), [](const char *n) { return n != nullptr; });
    return found != names.end() ? *found : nullptr;
}

// The faults of --decode: options of the encode pass, and its rate.
command check_decode(command c, const seen_options &seen) {
    const char *encoding_only = first_given({seen.quality, seen.report, seen.block, seen.jobs});
    if (encoding_only != nullptr) {
        return wrong(c, problem::not_with_decode, encoding_only);
    }
    if (c.wave) {
        // The file says its rate and layout.
        if (seen.rate) {
            return wrong(c, problem::not_with_wave, rate_option.name);
        }
        if (seen.nibbles != nullptr) {
            return wrong(c, problem::not_with_wave, seen.nibbles);
        }
    } else if (!seen.rate) {
        return wrong(c, problem::decode_without_rate, nullptr);
    }
    return c.path_count == 2 ? c : wrong(c, problem::path_count, nullptr);
}

// The faults of a round trip, or of --encode (which takes two paths): a
// rate, options of the other mode.
command check_round_trip(command c, const seen_options &seen, int paths) {
    if (seen.rate) {
        return wrong(c, problem::rate_without_decode, rate_option.name);
    }
    if (c.wave && seen.nibbles != nullptr) {
        return wrong(c, problem::not_with_wave, seen.nibbles);
    }
    if (seen.decoder == nullptr && c.wave && c.quality > 0) {
        c.decoder = ADPCM_DECODER_BOTH;  // the default for searched WAVE files
    }
    const char *wave_only = seen.block != nullptr ? seen.block : seen.jobs;
    if (!c.wave && wave_only != nullptr) {
        return wrong(c, problem::needs_wave, wave_only);
    }
    return c.path_count == paths ? c : wrong(c, problem::path_count, nullptr);
}

// The faults of options that do not go together, or of the paths.
command check(command c, const seen_options &seen) {
    // A command line of paths (and help or version out of place) is wrong
    // as it always was, and says so with the plain usage line.
    if (seen.lone || !seen.any) {
        return wrong(c, problem::plain_usage, nullptr);
    }
    if (seen.encode) {
        if (seen.decode) {
            return wrong(c, problem::not_with_encode, "--decode");
        }
        c.run = mode::encode_only;
        return check_round_trip(c, seen, 2);
    }
    return c.run == mode::decode_only ? check_decode(c, seen) : check_round_trip(c, seen, 3);
}

// The first of the paths that looks like a mistyped option, as the fault
// it makes: -h, --help and --version out of place give the plain usage
// line, as they do among options.
command check_mistyped(command c, const char *const *paths, int count, exists_fn exists) {
    for (int k = 0; k < count; ++k) {
        if (looks_mistyped(paths[k], exists)) {
            return is_lone_option(paths[k]) ? wrong(c, problem::plain_usage, nullptr)
                                            : wrong(c, problem::unknown_option, paths[k]);
        }
    }
    return c;
}

}  // namespace

command parse(int argc, const char *const *argv, exists_fn exists) {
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
        return check_mistyped(c, c.paths, 3, exists);
    }

    seen_options seen;
    int i = 1;
    bool after_end = false;  // the paths follow "--": paths, whatever they look like
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (is(arg, "--")) {
            seen.any = true;
            after_end = true;
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            break;  // the first path; a lone "-" is one too
        }
        if (!read_option(argc, argv, i, c, seen)) {
            return c;
        }
    }
    const int first_path = i;
    for (; i < argc; ++i) {
        // An option after the paths would otherwise be a path, or a path too
        // many; a "--" there is a path, as it always was.
        if (!after_end && !is(argv[i], "--") && names_an_option(argv[i])) {
            return wrong(c, problem::option_after_paths, argv[i]);
        }
        if (c.path_count < 3) {
            c.paths[c.path_count] = argv[i];
        }
        ++c.path_count;
    }
    c = check(c, seen);
    if (c.error != problem::none || after_end) {
        return c;
    }
    return check_mistyped(c, argv + first_path, argc - first_path, exists);
}

void print_usage_error(const command &c, std::FILE *to) {
    constexpr const char *see_help = " (see adpcm-roundtrip --help)\n";
    if (c.error == problem::plain_usage) {
        // The usage line, pointing at --help like every other usage error.
        const std::size_t length = std::strlen(usage_line) - 1;  // without its newline
        (void)std::fprintf(to, "%.*s%s", static_cast<int>(length), usage_line, see_help);
        return;
    }
    constexpr const char *prefix = "adpcm-roundtrip: ";
    const char *culprit = c.culprit != nullptr ? c.culprit : "";
    switch (c.error) {
        case problem::unknown_option:
            (void)std::fprintf(to, "%sunknown option %s%s", prefix, culprit, see_help);
            break;
        case problem::missing_value:
            (void)std::fprintf(to, "%s%s needs a value%s", prefix, culprit, see_help);
            break;
        case problem::bad_value: {
            const value_option *named = value_option_named(culprit);
            const value_option &o = named != nullptr ? *named : quality_option;
            (void)std::fprintf(to, "%s%s takes %s from %lu to %lu, not \"%s\"%s", prefix, culprit,
                               o.takes, static_cast<unsigned long>(o.low),
                               static_cast<unsigned long>(o.high),
                               c.value != nullptr ? c.value : "", see_help);
            break;
        }
        case problem::decode_without_rate:
            (void)std::fprintf(to, "%s--decode needs --rate=HZ%s", prefix, see_help);
            break;
        case problem::rate_without_decode:
            (void)std::fprintf(to, "%s--rate goes only with --decode%s", prefix, see_help);
            break;
        case problem::not_with_decode:
            (void)std::fprintf(to, "%s%s does not go with --decode%s", prefix, culprit, see_help);
            break;
        case problem::not_with_encode:
            (void)std::fprintf(to, "%s%s does not go with --encode%s", prefix, culprit, see_help);
            break;
        case problem::option_after_paths:
            (void)std::fprintf(to, "%s%s comes after the paths; options go before them%s", prefix,
                               culprit, see_help);
            break;
        case problem::bad_block:
            (void)std::fprintf(
                to, "%s--block takes %s from %lu to %lu, a multiple of 4, not \"%s\"%s", prefix,
                block_option.takes, static_cast<unsigned long>(min_block),
                static_cast<unsigned long>(max_block), c.value != nullptr ? c.value : "", see_help);
            break;
        case problem::bad_nibbles:
            (void)std::fprintf(to, "%s--nibbles takes %s, not \"%s\"%s", prefix,
                               nibbles_option.takes, c.value != nullptr ? c.value : "", see_help);
            break;
        case problem::bad_decoder:
            (void)std::fprintf(to, "%s--decoder takes %s, not \"%s\"%s", prefix,
                               decoder_option.takes, c.value != nullptr ? c.value : "", see_help);
            break;
        case problem::needs_wave:
            (void)std::fprintf(to, "%s%s goes only with --wave%s", prefix, culprit, see_help);
            break;
        case problem::not_with_wave:
            (void)std::fprintf(to, "%s%s does not go with --wave%s", prefix, culprit, see_help);
            break;
        case problem::path_count:
            if (c.run == mode::decode_only) {
                (void)std::fprintf(to, "%s--decode takes two paths, STREAM OUTPUT.wav%s", prefix,
                                   see_help);
            } else if (c.run == mode::encode_only) {
                (void)std::fprintf(to, "%s--encode takes two paths, INPUT.wav STREAM%s", prefix,
                                   see_help);
            } else {
                (void)std::fprintf(
                    to, "%sthe round trip takes three paths, INPUT.wav STREAM OUTPUT.wav%s", prefix,
                    see_help);
            }
            break;
        case problem::none:
        case problem::plain_usage:
            break;
    }
}

}  // namespace options
