// How the host's malloc is set up, once, before any thread starts.
#pragma once

namespace host {

/// Makes every thread allocate from one arena that grows in large steps.
/// Called first thing in main: glibc reads these choices as threads make
/// their arenas.
void chooseMallocArenas();

}  // namespace host
