/*
 * Shows a player's video in a dialog and collects a polygon from mouse clicks. A left release in
 * the video area emits a screen position, which AddPointAt maps to the area and then to picture
 * pixels, stores, and has the engine draw as part of the whole list. With a negative player id the
 * dialog still opens, but clicks add nothing.
 */
#include "apps/player/dlg_draw_polygon.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>

#include "apps/player/texts.h"
#include "apps/player/video_window.h"

namespace {
constexpr int kSideWidth = 200;  // the controls' column at the right
}

CLS_DlgDrawPolygonVideoPanel::CLS_DlgDrawPolygonVideoPanel(QWidget *parent) : QWidget(parent) {
    MakeVideoWindow(this);
}

void CLS_DlgDrawPolygonVideoPanel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit Released(event->globalPosition().toPoint());
}

CLS_DlgDrawPolygon::CLS_DlgDrawPolygon(int playerId, QWidget *parent) : QDialog(parent), m_id(playerId) {
    setWindowTitle(texts::Text(texts::kPolygonCaption));
    m_area = new CLS_DlgDrawPolygonVideoPanel(this);
    m_arrow = new QCheckBox(texts::Text(texts::kPolygonArrow), this);
    m_clear = new QPushButton(texts::Text(texts::kPolygonClear), this);
    connect(m_area, &CLS_DlgDrawPolygonVideoPanel::Released, this, &CLS_DlgDrawPolygon::AddPointAt);
    connect(m_clear, &QPushButton::clicked, this, &CLS_DlgDrawPolygon::Clear);
    resize(704 + kSideWidth, 576);
}

void CLS_DlgDrawPolygon::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The player draws into the dialog while it is open; the main window points
    // it back to its panel afterwards.
    if (!m_bound && m_id >= 0) VQ_ResetPlayWnd(m_id, static_cast<VQ_HWND>(m_area->winId()));
    // Set on the first show, so hiding and showing the dialog again does not bind the player a
    // second time.
    m_bound = true;
}

void CLS_DlgDrawPolygon::resizeEvent(QResizeEvent *) {
    // The initial 904 x 576 leaves 704 x 576 for the video; a dialog narrower than 200 gives a
    // width of 0, not a negative one.
    const int areaWidth = std::max(0, width() - kSideWidth);
    m_area->setGeometry(0, 0, areaWidth, height());
    m_arrow->setGeometry(areaWidth + 16, 16, kSideWidth - 32, 24);
    m_clear->setGeometry(areaWidth + 16, 52, kSideWidth - 32, 28);
}

void CLS_DlgDrawPolygon::AddPointAt(QPoint global) {
    if (m_id < 0) return;
    const QPoint p = m_area->mapFromGlobal(global);
    int32_t w = 0, h = 0;
    // Without a known picture size the click cannot be scaled, so it is dropped.
    if (VQ_GetVideoParam(m_id, &w, &h, nullptr) != 0 || w <= 0 || h <= 0) return;
    const VQ_POINT point = AreaToPicture(p.x(), p.y(), m_area->width(), m_area->height(), w, h);
    if (!m_points.Add(point.x, point.y)) return;
    // The arrow box is read only here, so a changed tick shows with the next point added.
    VQ_DrawPolygonOnLocalVideo(m_id, m_points.Data(), m_points.Count(), m_arrow->isChecked() ? 1 : 0);
}

void CLS_DlgDrawPolygon::Clear() {
    m_points.Clear();
    // All polylines go: a list of two zero points would still leave a dot in the corner.
    if (m_id >= 0) VQ_ClearPolyLocalVideo(m_id, -1);
}
