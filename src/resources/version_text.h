// The version text shown in the status window, the benchmark dialog, the log
// header and the report header (with its trailing blank), and this project's
// own credit and web-address lines.
#pragma once

#include "resources/product_texts.h"

constexpr char versionText[] = TARNELLO_VERSION_TEXT;
constexpr char creditText[] = TARNELLO_CREDIT_TEXT;
constexpr char webAddressText[] = TARNELLO_WEB_TEXT;
