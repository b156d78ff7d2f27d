#pragma once

#include <QtGlobal>

// The limits the transfers keep, which their failure messages name as well.

// Seconds an FTP retrieval may go without anything arriving.
constexpr int FtpInactivitySeconds = 15;
// An FTP server greets at once; one silent this long after the connection may be an implicit
// FTPS server, awaiting TLS, which a probe of its own then asks.
constexpr int GreetingWaitMilliseconds = 3000;
// The longest an FTP control connection may have stayed idle to be taken again for the next
// retrieval; after it, the retrieval logs in anew.
constexpr int KeptConnectionSeconds = 30;
// A byte now and then keeps the inactivity limit from ever ending a download; one that brings
// less than 1 KiB/s over a whole minute is stuck all the same.
constexpr int SpeedPeriodSeconds = 60;
constexpr qint64 MinimumBytesPerSecond = 1024;

// Seconds a whole HEAD request may take, redirections included.
constexpr int HttpTimeLimitSeconds = 30;
constexpr long MaxRedirections = 5;
