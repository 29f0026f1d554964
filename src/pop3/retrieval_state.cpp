/*
 * Globals; TakePartState and PutPartState swap LineCursor per captured message.
 */
#include "pop3/pop3_client.h"

std::int64_t LineCursor = 0;
int TempFileCount = 0;
