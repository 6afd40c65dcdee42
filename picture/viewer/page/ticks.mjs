// Round ticks that fit, by the rule of the pictures' labels (picture/labels/ticks.cpp): values a step of 1, 2 or 5 x 10^k apart, the smallest such step at which no two labels touch.

// The smallest of 1, 2, 5, 10, 20, 50... that is at least `least`.
export function roundStepAtLeast(least) {
  for (let power = 1; ; power *= 10) {
    for (const times of [1, 2, 5]) {
      if (times * power >= least) return times * power;
    }
  }
}

// A value's label, centred on its tick and moved inside [low, high).
function labelAt(rule, value) {
  const size = rule.labelSize(value);
  const centred = rule.place(value) - Math.floor(size / 2);
  return {start: Math.max(rule.low, Math.min(centred, rule.high - size)), size};
}

function ticksAtStep(rule, step) {
  const ticks = {values: [], places: [], labels: []};
  for (let value = rule.first; value <= rule.last; value = (Math.floor(value / step) + 1) * step) {
    ticks.values.push(value);
    ticks.places.push(rule.place(value));
    ticks.labels.push(labelAt(rule, value));
  }
  return ticks;
}

function fits(rule, ticks) {
  return ticks.labels.every((label, i) => {
    if (label.start < rule.low || label.start + label.size > rule.high) return false;
    const before = ticks.labels[i - 1];
    return !before || before.start + before.size + rule.gap <= label.start;
  });
}

// The rule is {first, last, place(value), labelSize(value), low, high, gap}:
// the first value and the last allowed, a value's pixel, the whole pixels
// of its label, and the stretch [low, high) the labels stay in, gap pixels
// apart. Gives the values first, then every multiple of the step above it
// up to last, with their places and labels as {start, size}; the first
// value alone when no step fits two.
export function fitTicks(rule) {
  const span = rule.last - rule.first;
  const length = Math.max(1, rule.high - rule.low);
  // No smaller step can fit: its labels would need more pixels, at the
  // first label's size, than the stretch has.
  const least = Math.floor(span / Math.max(1, Math.floor(length / (rule.labelSize(rule.first) + rule.gap))));
  for (let step = roundStepAtLeast(Math.max(1, least)); step <= span; step = roundStepAtLeast(step + 1)) {
    const ticks = ticksAtStep(rule, step);
    if (fits(rule, ticks)) return ticks;
  }
  return {values: [rule.first], places: [rule.place(rule.first)], labels: [labelAt(rule, rule.first)]};
}
