// The one shape every mark-up filter has: it reads the input to its end,
// writes the output and, for the tag trace only, the console. A filter
// never opens, flushes or closes a stream and reports nothing.
#pragma once

#include "stream/byte_stream.h"

using FilterFn = void (*)(byte_source& input, byte_sink& output, byte_sink& console);
