/*
 * Builds the transport bar from child widgets and places them by hand. The constructor creates
 * them, with kRoles supplying the buttons, and Layout computes each position from the current
 * size, so it runs again after a resize or when the timeline row is switched. User input leaves as
 * signals, while the setters only change what the bar displays. The black strip is painted by the
 * bar itself, and its labels lie on top with transparent backgrounds.
 */
#include "apps/player/play_control.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

#include "apps/player/geometry.h"
#include "apps/player/image_button.h"
#include "apps/player/kv_slider.h"
#include "apps/player/texts.h"

namespace {

constexpr int kSliderHeight = 20;
constexpr int kRowGap = 2;
constexpr int kButtonSize = 34;
constexpr int kStripHeight = 26;
constexpr int kVolumeWidth = 100;
// PreferredHeight and Layout both use this sum, 22 pixels, so the height asked for matches the row
// inserted.
constexpr int kTimelineExtra = kSliderHeight + kRowGap;

struct ButtonRole {
    int control;
    int tooltip;
    const char *image;
};
// The row order here is the order of the buttons from left to right. The setters use Button()
// without a null check, so the controls they name must keep their rows.
constexpr ButtonRole kRoles[] = {
    {CDlgPlayControl::kPlay, texts::kPlay, ":/icons/play.svg"},
    {CDlgPlayControl::kPause, texts::kPause, ":/icons/pause.svg"},
    {CDlgPlayControl::kStop, texts::kStop, ":/icons/stop.svg"},
    {CDlgPlayControl::kBackToStart, texts::kBackToStart, ":/icons/back_to_start.svg"},
    {CDlgPlayControl::kSlower, texts::kDecreaseSpeed, ":/icons/slower.svg"},
    {CDlgPlayControl::kFaster, texts::kIncreaseSpeed, ":/icons/faster.svg"},
    {CDlgPlayControl::kFastBackward, texts::kFastBackward, ":/icons/fast_backward.svg"},
    {CDlgPlayControl::kLocateEnd, texts::kLocationEnd, ":/icons/locate_end.svg"},
    {CDlgPlayControl::kStepBack, texts::kFrameStepBack, ":/icons/step_back.svg"},
    {CDlgPlayControl::kStep, texts::kFrameStep, ":/icons/step.svg"},
    {CDlgPlayControl::kSnapshot, texts::kSnapshot, ":/icons/snapshot.svg"},
    {CDlgPlayControl::kSound, texts::kVolume, ":/icons/sound_on.svg"},
    {CDlgPlayControl::kEZoom, texts::kEZoom, ":/icons/ezoom_off.svg"},
    {CDlgPlayControl::kOpenFile, texts::kOpenFile, ":/icons/open_file.svg"},
};

// White text is readable only because paintEvent fills the strip behind it with black.
QLabel *StripLabel(QWidget *parent, const QString &text, Qt::Alignment align) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    return label;
}

}  // namespace

CDlgPlayControl::CDlgPlayControl(QWidget *parent) : QWidget(parent) {
    // Without this a child widget shows its parent's background and the colour set below would not
    // be painted.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(244, 244, 244));
    setPalette(p);
    // Makes move events arrive with no button held, which MouseMoved depends on.
    setMouseTracking(true);

    m_position = new CLS_KVSliderCtrl(this);
    connect(m_position, &CLS_KVSliderCtrl::ButtonDown, this, &CDlgPlayControl::PositionButtonDown);
    connect(m_position, &CLS_KVSliderCtrl::ButtonUp, this, &CDlgPlayControl::PositionButtonUp);
    connect(m_position, &CLS_KVSliderCtrl::Dragged, this, &CDlgPlayControl::PositionDragged);

    m_timeline = new QSlider(Qt::Horizontal, this);
    // The same 0 to 1000 scale that PanelSync::NowPermille returns.
    m_timeline->setRange(0, 1000);
    // Keeps a click on the slider from taking the keyboard focus.
    m_timeline->setFocusPolicy(Qt::NoFocus);
    m_timeline->hide();
    // sliderMoved fires only while the user drags, so setting the value from code does not come
    // back as a request.
    connect(m_timeline, &QSlider::sliderMoved, this, &CDlgPlayControl::TimelineMoved);
    connect(m_timeline, &QSlider::sliderReleased, this, [this] { emit TimelineReleased(m_timeline->value()); });
    m_timelineText = new QLabel(this);
    m_timelineText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_timelineText->hide();

    for (const ButtonRole &role : kRoles) AddButton(role.control, QString::fromLatin1(role.image));

    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, 100);
    m_volume->setValue(50);
    m_volume->setFocusPolicy(Qt::NoFocus);
    // Connected after the initial value is set, so construction emits no VolumeMoved. Unlike
    // sliderMoved, valueChanged also reports later changes made by code.
    connect(m_volume, &QSlider::valueChanged, this, &CDlgPlayControl::VolumeMoved);

    m_status = StripLabel(this, QString(), Qt::AlignLeft);
    m_frames = StripLabel(this, QStringLiteral("0/0"), Qt::AlignHCenter);
    m_time = StripLabel(this, QStringLiteral("00:00:00/00:00:00"), Qt::AlignRight);

    // Needs the buttons and the timeline slider to exist already.
    Retranslate();
    resize(704, PreferredHeight());
    // A hidden widget gets its resize event only when it is shown, so the first layout is done
    // directly.
    Layout();
}

// The bar owns the button as its Qt parent; m_buttons and m_order only refer to it. The object
// name carries the control number, such as button1013, so the button can be found by name.
CButtonST *CDlgPlayControl::AddButton(int control, const QString &image) {
    auto *b = new CButtonST(this);
    b->SetImages(image);
    b->setObjectName(QStringLiteral("button%1").arg(control));
    connect(b, &QToolButton::clicked, this, [this, control] { emit Clicked(control); });
    m_buttons[control] = b;
    m_order.push_back(control);
    return b;
}

// Returns null for a number that has no button.
CButtonST *CDlgPlayControl::Button(int control) const {
    auto it = m_buttons.find(control);
    return it == m_buttons.end() ? nullptr : it->second;
}

int CDlgPlayControl::PreferredHeight() const {
    return geometry::kTransportHeight + (m_timelineShown ? kTimelineExtra : 0);
}

// Rearranges the rows within the present height. PreferredHeight then reports the new height, and
// a resize to it lays everything out again.
void CDlgPlayControl::ShowTimeline(bool show) {
    m_timelineShown = show;
    m_timeline->setVisible(show);
    m_timelineText->setVisible(show);
    Layout();
}

// Measured from the bottom edge, so the strip stays there whatever rows lie above.
int CDlgPlayControl::StripTop() const {
    return height() - kStripHeight;
}

// Rows are stacked from the top: the position slider starts at 2 and the buttons at 24, or at 24
// and 46 with the timeline shown.
void CDlgPlayControl::Layout() {
    const int w = width();
    int top = kRowGap;
    if (m_timelineShown) {
        const int textWidth = 190;
        m_timeline->setGeometry(0, top, std::max(0, w - textWidth), kSliderHeight);
        m_timelineText->setGeometry(w - textWidth, top, textWidth - 4, kSliderHeight);
        top += kTimelineExtra;
    }
    m_position->setGeometry(0, top, w, kSliderHeight);
    top += kSliderHeight + kRowGap;
    int x = 4;
    for (int control : m_order) {
        m_buttons[control]->setGeometry(x, top, kButtonSize, kButtonSize);
        x += kButtonSize + 2;
    }
    // Right-aligned, but never over the buttons. The 14 buttons end at x = 508, so the slider
    // starts at 512 or further right; at width 704 it starts at 596.
    const int volumeLeft = std::max(x + 4, w - kVolumeWidth - 8);
    // Centres the lower slider on the button row: (34 - 20) / 2 = 7 pixels down.
    m_volume->setGeometry(volumeLeft, top + (kButtonSize - kSliderHeight) / 2, kVolumeWidth, kSliderHeight);
    const int strip = StripTop();
    const int third = w / 3;
    m_status->setGeometry(8, strip, third, kStripHeight);
    m_frames->setGeometry(third, strip, third, kStripHeight);
    m_time->setGeometry(w - third - 8, strip, third, kStripHeight);
}

void CDlgPlayControl::resizeEvent(QResizeEvent *) {
    Layout();
}

void CDlgPlayControl::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Children are painted after their parent, so the labels appear over this fill.
    painter.fillRect(QRect(0, StripTop(), width(), height() - StripTop()), Qt::black);
    painter.setPen(QColor(96, 96, 96));
    painter.drawLine(0, StripTop(), width(), StripTop());  // the separator line
}

void CDlgPlayControl::mouseMoveEvent(QMouseEvent *event) {
    emit MouseMoved(event->globalPosition().toPoint());
}

void CDlgPlayControl::SetPlayPressed(bool pressed) {
    Button(kPlay)->SetPressed(pressed);
}

void CDlgPlayControl::SetPausePressed(bool pressed) {
    Button(kPause)->SetPressed(pressed);
}

void CDlgPlayControl::SetZoomOn(bool on) {
    CButtonST *b = Button(kEZoom);
    // The image and the pressed look change together, so the two always agree.
    b->SetImages(on ? QStringLiteral(":/icons/ezoom_on.svg") : QStringLiteral(":/icons/ezoom_off.svg"));
    b->SetPressed(on);
}

void CDlgPlayControl::SetSoundOn(bool on) {
    Button(kSound)->SetImages(on ? QStringLiteral(":/icons/sound_on.svg") : QStringLiteral(":/icons/sound_off.svg"));
}

void CDlgPlayControl::SetOpenFileActive(bool active) {
    Button(kOpenFile)->SetImages(active ? QStringLiteral(":/icons/open_file_active.svg")
                                        : QStringLiteral(":/icons/open_file.svg"));
}

void CDlgPlayControl::SetStatus(const QString &text) {
    m_status->setText(text);
}

void CDlgPlayControl::SetLabels(const QString &frames, const QString &time) {
    m_frames->setText(frames);
    m_time->setText(time);
}

void CDlgPlayControl::SetTimelineText(const QString &text) {
    m_timelineText->setText(text);
}

// Leaves the volume, the timeline row and the open-file image as they are.
void CDlgPlayControl::ResetView() {
    m_position->setValue(0);
    SetPlayPressed(false);
    SetPausePressed(false);
    SetZoomOn(false);
    SetSoundOn(true);
    SetLabels(QStringLiteral("0/0"), QStringLiteral("00:00:00/00:00:00"));
    SetStatus(QString());
}

// Can be called again at any time, as it only replaces tooltips. Label texts come from the callers
// and are not translated here.
void CDlgPlayControl::Retranslate() {
    for (const ButtonRole &role : kRoles) Button(role.control)->setToolTip(texts::Text(role.tooltip));
    m_timeline->setToolTip(texts::Text(texts::kCommonTimeline));
}

int CDlgPlayControl::Volume() const {
    return m_volume->value();
}
