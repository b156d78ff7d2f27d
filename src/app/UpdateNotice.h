#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QTimer>

// The busy animation of the notice: ten frames of 100 ms, repeated without end, drawn here so
// that the program carries no picture file.
class TBusyAnimation : public QWidget {
    Q_OBJECT

public:
    explicit TBusyAnimation(QWidget *AParent = nullptr);
    int Frame() const { return FFrame; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QTimer FTimer;
    int FFrame = 0;
};

// The notice shown while the updater replaces itself: a frameless window of 478 by 147 pixels,
// centred, that closes itself at the fourth tick of its one-second timer.
class TUpdateNotice : public QDialog {
    Q_OBJECT

public:
    TUpdateNotice(const QString &AExisting, const QString &AFound);

    QFrame *FInternalPanel;
    QFrame *FInternalPanelTopo;
    QLabel *FInternalLabelTopo;
    QLabel *FInternalLabelInfo;
    QLabel *FInternalLabelVersion;
    TBusyAnimation *FInternalImage;
    QTimer *FInternalTimer;
    quint16 FInternalCounter = 0;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void InternalTimerTimer();
};
