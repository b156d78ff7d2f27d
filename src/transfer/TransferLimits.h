#pragma once

#include <QtGlobal>

// The limits the transfers keep, which their failure messages name as well.

// Seconds an FTP retrieval may go without anything arriving.
constexpr int FtpInactivitySeconds = 15;
// A byte now and then keeps the inactivity limit from ever ending a download; one that brings
// less than 1 KiB/s over a whole minute is stuck all the same.
constexpr int SpeedPeriodSeconds = 60;
constexpr qint64 MinimumBytesPerSecond = 1024;

// Seconds a whole HEAD request may take, redirections included.
constexpr int HttpTimeLimitSeconds = 30;
constexpr long MaxRedirections = 5;
