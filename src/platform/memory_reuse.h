#pragma once

// Keeps the memory of messages that are done with for the next ones instead
// of handing it back to the system at once: a retrieval frees and takes
// buffers of up to a few MB for every message, and memory taken afresh costs
// a page fault per page. Larger blocks, and a heap grown much further, still
// go back. Call once, at the start of a program.
void ReuseFreedMemory();
