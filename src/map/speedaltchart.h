#pragma once
// The speed and altitude chart windows, each a profile chart over its own
// plot model.
#include "map/core/speedaltplot.h"
#include "map/profilechart.h"

class CSpeedView : public CAttributeView {
  Q_OBJECT
 public:
  explicit CSpeedView(int unit, QWidget* parent = nullptr);
};

class CAltView : public CAttributeView {
  Q_OBJECT
 public:
  explicit CAltView(int unit, QWidget* parent = nullptr);
};
