// The lamp's states: steady, blinking, pulsed (merged when they come fast), and the text
// that tells them without colour. Timers run for real; every wait is for the state change.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "gui/TLedIndicator.h"

namespace {

QColor centreColour(TLedIndicator& led) {
  const QImage image = led.grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(LedIndicator, OnOffColourAndTheTextThatSaysSo) {
  TLedIndicator led;
  led.vSetLabel("Link");
  EXPECT_FALSE(led.bIsOn());
  EXPECT_FALSE(led.bIsLit());
  EXPECT_EQ(led.toolTip(), "Link: Off");
  EXPECT_EQ(led.accessibleName(), "Link");

  led.vSetColor(QColor(0xe0, 0x20, 0x20));
  const QColor dark = centreColour(led);
  led.vSetOn(true);
  EXPECT_TRUE(led.bIsLit());
  const QColor lit = centreColour(led);
  EXPECT_GT(lit.red(), 2 * lit.green());
  EXPECT_GT(lit.red(), dark.red() + 60);  // a lit lamp is clearly brighter than a dark one
  EXPECT_EQ(led.toolTip(), "Link: On");

  led.vSetStateText("Line lost: device unplugged");
  EXPECT_EQ(led.toolTip(), "Link: Line lost: device unplugged");
  EXPECT_EQ(led.accessibleDescription(), led.toolTip());
  led.vSetOn(false);
  EXPECT_FALSE(led.bIsLit());
}

TEST(LedIndicator, BlinksWhileOnAndStopsSteady) {
  TLedIndicator led;
  QSignalSpy changes(&led, &TLedIndicator::litChanged);
  led.vSetBlinking(true);  // off: stays dark
  EXPECT_FALSE(led.bIsLit());
  led.vSetOn(true);
  EXPECT_TRUE(led.bIsLit());
  QTRY_VERIFY(changes.count() >= 3);  // lit, dark, lit again
  EXPECT_EQ(changes.at(1).at(0).toBool(), false);
  EXPECT_EQ(led.toolTip(), "Blinking");
  led.vSetBlinking(false);
  EXPECT_TRUE(led.bIsLit());
  led.vSetBlinking(true);
  led.vSetOn(false);
  EXPECT_FALSE(led.bIsLit());
}

TEST(LedIndicator, APulseLightsAndReturnsToOff) {
  TLedIndicator led;
  led.vPulse();
  EXPECT_TRUE(led.bIsLit());
  EXPECT_FALSE(led.bIsOn());
  QTRY_VERIFY(!led.bIsPulsing());
  EXPECT_FALSE(led.bIsLit());
}

TEST(LedIndicator, FastPulsesAreMergedIntoOneMore) {
  TLedIndicator led;
  QSignalSpy changes(&led, &TLedIndicator::litChanged);
  for (int i = 0; i < 50; ++i) led.vPulse();  // a burst of frames
  QTRY_VERIFY(!led.bIsPulsing());
  // The first pulse, then one for the rest: never more than one change per kPulseMs.
  ASSERT_EQ(changes.count(), 4);
  EXPECT_EQ(changes.at(0).at(0).toBool(), true);
  EXPECT_EQ(changes.at(3).at(0).toBool(), false);
}

TEST(LedIndicator, SizeFollowsTheFont) {
  TLedIndicator led;
  const QSize normal = led.sizeHint();
  EXPECT_EQ(normal.width(), normal.height());
  EXPECT_GE(normal.width(), 8);
  QFont large = led.font();
  large.setPointSizeF(large.pointSizeF() * 2);
  led.setFont(large);
  EXPECT_GE(led.sizeHint().width(), normal.width() * 3 / 2);
}

}  // namespace
