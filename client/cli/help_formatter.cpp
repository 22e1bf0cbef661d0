#include "client/cli/help_formatter.h"

#include <utility>

#include "client/cli/client_help.h"

HelpFormatter::HelpFormatter(std::string usageTail) : usageTail_(std::move(usageTail)) {}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    return wrapped(CLI::Formatter::make_description(app), helpWidth);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::string line = CLI::Formatter::make_usage(app, std::move(name));
    // The library ends the line with a line break.
    line.insert(line.find_last_not_of('\n') + 1, usageTail_);
    return wrapped(line, helpWidth);
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    // The description starts in the column after the option's name.
    return wrapped(CLI::Formatter::make_option_desc(option), helpWidth - get_column_width());
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    return wrapped(CLI::Formatter::make_footer(app), helpWidth);
}
