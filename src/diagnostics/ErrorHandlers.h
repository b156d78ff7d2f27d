#pragma once

#include "platform/QVError.h"

#include <QObject>
#include <QString>
#include <exception>
#include <optional>

// The receivers of errors that no operation caught, which every slot and event handler hands its
// error to at its edge: the journal line and the error box, then the detailed block. In automatic
// mode both logs are written before the box, the error goes to standard error with its date and
// time, and the box closes itself after 30 seconds, so an unattended run never waits for a click.
// Without a display the box's text is a dated line on standard error instead. A log that cannot be
// written never hides the error: the box is shown all the same.
class TErrorHandlers : public QObject {
    Q_OBJECT

public:
    explicit TErrorHandlers(const QString &AExecutable, QObject *AOwner = nullptr);

    void SetAutomatic(bool AAutomatic) { FAutomatic = AAutomatic; }
    // False for a run without a display, where standard error has the text.
    void SetShowBoxes(bool AShowBoxes) { FShowBoxes = AShowBoxes; }
    // False for a client of the installation's service, which writes nothing in the work folder:
    // its errors go to standard error, and the service keeps the journal of its own.
    void SetWritesFolder(bool AWritesFolder) { FWritesFolder = AWritesFolder; }

    // Both handlers in the order the program runs them for one error.
    void HandleException(QObject *ASender, const std::exception &AError);

private:
    // The window and control where the error arose, as they stand before the box takes the
    // focus.
    struct TErrorScene {
        std::optional<QString> ActiveWindowCaption;
        std::optional<QString> FocusedControlName;
    };

    static TErrorScene CurrentScene();
    void ApplicationEvtPrincipalException(QObject *ASender, const std::exception &AError);
    void aplctnvnts1Exception(QObject *ASender, const std::exception &AError);
    void WriteJournal(const std::exception &AError);
    void ShowErrorBox(const std::exception &AError);

    QString FExecutable;
    bool FAutomatic = false;
    bool FShowBoxes = true;
    bool FWritesFolder = true;
    TErrorScene FScene;
};
