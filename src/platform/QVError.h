#pragma once

#include <QString>
#include <stdexcept>

// The one base of the program's failures: a message text meant for the user.
class EQVError : public std::runtime_error {
public:
    explicit EQVError(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}
    const QString &Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

// A file that could not be opened, read or written; the message names the file.
class EFileError : public EQVError {
public:
    EFileError(const QString &AFileName, const QString &AMessage)
        : EQVError(AMessage), FFileName(AFileName) {}
    const QString &FileName() const noexcept { return FFileName; }

private:
    QString FFileName;
};

// A failure reported by the database or its client library, with the database's own message.
class EDatabaseError : public EQVError {
public:
    using EQVError::EQVError;
};

// A text that should hold a number and does not.
class EConvertError : public EQVError {
public:
    using EQVError::EQVError;
};

// The message of an error as the program shows it.
inline QString ErrorMessage(const std::exception &AError) {
    if (const auto *error = dynamic_cast<const EQVError *>(&AError))
        return error->Message();
    return QString::fromUtf8(AError.what());
}
