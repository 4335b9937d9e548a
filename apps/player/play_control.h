// The transport panel along the bottom of the main window: the position slider,
// the row of image buttons with the volume slider at its right end, and the
// status, frame and time labels on a black strip. It shows the focused panel's
// state and turns clicks into requests to the main window; it keeps no player
// state of its own.
#pragma once

#include <QWidget>
#include <map>

class CButtonST;
class CLS_KVSliderCtrl;
class QLabel;
class QSlider;

class CDlgPlayControl : public QWidget {
    Q_OBJECT
public:
    // Control numbers of the buttons.
    enum Control : int {
        kPlay = 1013,
        kPause = 1015,
        kStop = 1016,
        kBackToStart = 1018,
        kSlower = 1019,
        kFaster = 1020,
        kLocateEnd = 1021,
        kFastBackward = 1022,
        kStepBack = 1026,
        kStep = 1027,
        kSnapshot = 1028,
        kSound = 1029,
        kEZoom = 1037,
        kOpenFile = 1038,
    };

    explicit CDlgPlayControl(QWidget *parent = nullptr);

    CButtonST *Button(int control) const;
    CLS_KVSliderCtrl *PositionSlider() const { return m_position; }
    QSlider *VolumeSlider() const { return m_volume; }
    QSlider *TimelineSlider() const { return m_timeline; }
    QLabel *StatusLabel() const { return m_status; }
    QLabel *FrameLabel() const { return m_frames; }
    QLabel *TimeLabel() const { return m_time; }

    // Height with or without the common timeline row.
    int PreferredHeight() const;
    void ShowTimeline(bool show);
    bool TimelineShown() const { return m_timelineShown; }

    void SetPlayPressed(bool pressed);
    void SetPausePressed(bool pressed);
    void SetZoomOn(bool on);
    void SetSoundOn(bool on);
    void SetOpenFileActive(bool active);
    void SetStatus(const QString &text);
    void SetLabels(const QString &frames, const QString &time);
    void SetTimelineText(const QString &text);
    // No player: slider at 0, Play, Pause and E-Zoom released, sound on, empty labels.
    void ResetView();
    // Tooltips in the language in force.
    void Retranslate();
    int Volume() const;

signals:
    void Clicked(int control);
    void PositionButtonDown(QPoint global);
    void PositionButtonUp(QPoint global);
    void PositionDragged(int percent);
    void VolumeMoved(int value);
    void TimelineMoved(int value);
    void TimelineReleased(int value);
    void MouseMoved(QPoint global);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    CButtonST *AddButton(int control, const QString &image);
    void Layout();
    int StripTop() const;

    CLS_KVSliderCtrl *m_position = nullptr;
    QSlider *m_timeline = nullptr;
    QLabel *m_timelineText = nullptr;
    QSlider *m_volume = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_frames = nullptr;
    QLabel *m_time = nullptr;
    std::map<int, CButtonST *> m_buttons;
    std::vector<int> m_order;
    bool m_timelineShown = false;
};
