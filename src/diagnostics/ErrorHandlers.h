#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

// The application: an exception that escapes an event handler is handed to the error handler
// instead of ending the program; the event counts as not handled.
class TQVApplication : public QApplication {
public:
    using TExceptionHandler = std::function<void(QObject *ASender, const std::exception &AError)>;

    TQVApplication(int &argc, char **argv);
    void SetExceptionHandler(TExceptionHandler AHandler) { FHandler = std::move(AHandler); }
    bool notify(QObject *AReceiver, QEvent *AEvent) override;

private:
    TExceptionHandler FHandler;
};

// The receivers of errors that no operation caught: the journal line and the error box, then the
// detailed block. In automatic mode both logs are written before the box, and the box closes
// itself after 30 seconds, so an unattended run never waits for a click. A log that cannot be
// written never hides the error: the box is shown all the same.
class TErrorHandlers : public QObject {
    Q_OBJECT

public:
    explicit TErrorHandlers(const QString &AExecutable, QObject *AOwner = nullptr);

    void SetAutomatic(bool AAutomatic) { FAutomatic = AAutomatic; }

    // Both handlers in the order the program runs them for one error.
    void HandleException(QObject *ASender, const std::exception &AError);

private:
    // The window and control where the error arose, as they stand before the box takes the
    // focus.
    struct TErrorScene {
        std::optional<QString> ActiveWindowCaption;
        std::optional<QString> FocusedControlName;
    };

    void ApplicationEvtPrincipalException(QObject *ASender, const std::exception &AError);
    void aplctnvnts1Exception(QObject *ASender, const std::exception &AError);
    void WriteJournal(const std::exception &AError);
    void ShowErrorBox(const std::exception &AError);

    QString FExecutable;
    bool FAutomatic = false;
    TErrorScene FScene;
};

// The message of an error as the program shows it.
QString ErrorMessage(const std::exception &AError);
// The name of the error's type, as the program declares it ("EFileError").
QString ErrorClassName(const std::exception &AError);
