// Double quotes around attribute values, with a tag trace on the console.
#pragma once

#include "filters/filter.h"

void filter_quote_values(byte_source& input, byte_sink& output, byte_sink& console);
