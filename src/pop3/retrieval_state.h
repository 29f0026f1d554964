#pragma once
// How the header scan of a message read from the connection ended.

enum class THeaderScanEnd {
    EmptyLine,         // the header's empty line: the body follows
    MessageEnd,        // the terminating "." line came first: no body
    ConnectionClosed,  // the server closed the connection inside the header
};
