// Which of several ends of model 22's last-digit walks is kept.  Every end
// is measured as the walk measures it: the units its targets are off, and
// on top of that what the sums and windows lack.  An end whose sums or
// windows do not hold is never taken over one where they do; among the
// others, an end that brings every value at a sample in (those facts hold
// to the bit or not at all, while the values at the designs are judged as
// a whole) is taken over one that does not; then the nearer end.  Ties
// keep the earlier end.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_WALK_END_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_WALK_END_H

namespace datagen::m22 {

struct walk_end {
    bool sums_off = false;  // a sum or window the walk holds is not met
    int samples_off = 0;    // values at the samples not to the bit
    double distance = 0;    // the walk's whole measure
};

// Whether a is to be kept over b.
inline bool better_end(const walk_end &a, const walk_end &b)
{
    if (a.sums_off != b.sums_off) return !a.sums_off;
    if ((a.samples_off == 0) != (b.samples_off == 0)) return a.samples_off == 0;
    return a.distance < b.distance;
}

}  // namespace datagen::m22

#endif
