#pragma once
// The profile chart window: paints its plot model through a QImage, hands
// it sizes and mouse positions, runs the four window buttons, and keeps in
// step with the rest of the program through the notification hub. It
// follows the current track and points hovered or selected elsewhere, and
// publishes the track, point, position and time window the user picks.
#include <QtWidgets/QWidget>
#include <memory>

#include "map/core/profiledraw.h"
#include "map/core/profilemodel.h"

class QToolButton;

class CAttributeView : public QWidget {
  Q_OBJECT
 public:
  CAttributeView(std::unique_ptr<AttributePlot_C> plot, QWidget* parent = nullptr);
  ~CAttributeView() override;

  AttributePlot_C& Plot() { return *m_plot; }
  const AttributePlot_C& Plot() const { return *m_plot; }
  int SubscriberId() const { return m_hubId; }

  // See AttributePlot_C::SelectTrack.
  void SelectTrack(kdzLine_C* track, bool later);
  void SetShowHeader(bool show);
  // Shows or hides the four window buttons.
  void SetShowButtons(bool show);
  QToolButton* Button(int id) const;

  // Runs a button's command and publishes the new window.
  void OnCommand(int id);

  static void OnHubEvent(int senderId, int event, void* data, void* user);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void HandleHub(int event, void* data);
  void PublishTimeRange();
  void SyncButtons();

  std::unique_ptr<AttributePlot_C> m_plot;
  ProfileFonts_S m_fonts;
  ProfileThumb_S m_thumb;
  QImage m_buffer;
  QToolButton* m_buttons[4] = {};
  int m_hubId = 0;
};
