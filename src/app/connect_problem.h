#pragma once
// What a failed connect means, said in Japanese for the window: a wrong port
// for the ssl setting, a refused STLS, a greeting that never came. The
// English text of the failure stays below it, as tovik-cli prints it.

#include "platform/exception.h"

#include <QString>

// The box text for the failure, or an empty string when it needs no words
// beyond its own (the default error display shows it then).
QString ConnectProblemText(const ESockError& error);
