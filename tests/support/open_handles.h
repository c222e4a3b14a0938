// How many files, pipes and other handles this process holds open now.
#pragma once

// -1 when it cannot be told.
long open_handle_count();
