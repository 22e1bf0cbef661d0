// CLI11's help layout for each command's --help, kept within helpWidth
// columns: option descriptions, the command's description and its footer are
// wrapped to fit, and the usage line can name what follows the options (pull's
// "-- ENCODER ARGS..."). Only client_options.cpp includes this header.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

class HelpFormatter : public CLI::Formatter {
public:
    // usageTail follows the usage line's last word, e.g. " [-- ENCODER ARGS...]".
    explicit HelpFormatter(std::string usageTail = std::string());

    std::string make_description(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_footer(const CLI::App* app) const override;

private:
    std::string usageTail_;
};
