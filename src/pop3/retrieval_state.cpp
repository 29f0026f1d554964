#include "pop3/pop3_client.h"

int LineCursor = 0;
int TempFileCount = 0;
