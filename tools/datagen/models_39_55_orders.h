// How far other orders of summation move a plain-output model's values,
// and a walk over equivalent weights that steers those moves.
//
// The values at a few inputs are formed three other ways: each distance
// sum from the last input down, the terms added from the last sample
// down, and every product fused with the addition that follows.  Each
// differs from the library's value by the roundings it takes on the way,
// counted in units in the last place of the library's value.  A move of
// one unit in the last digit of a fine weight changes no value the
// library forms by a whole unit most of the time, but it shifts where the
// other orders round: pairs of such moves (one weight up, another of the
// same sign and the same change of its double down, so that the exact sum
// and the sum of the magnitudes stay as they are) that leave every value
// stated to the bit and every window as it is are equivalent weights with
// other moves.  The walk takes those pairs while the distance from the
// wanted moves does not grow.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_ORDERS_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_ORDERS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "models_19_22_bits.h"
#include "record.h"

namespace datagen::m3955 {

// The correlation factors of every sample at the inputs, per way of
// forming the distance sums, and the trend each way adds them to.
struct order_factors {
    std::vector<std::vector<double>> own, inputs_down, fused;  // per input, per sample
    std::vector<double> trend, trend_fused;                    // per input
    double weight_factor = 1.0;                                // 1 - evp
};

order_factors factors_for_orders(const model_record &rec, const std::vector<std::vector<double>> &inputs);

// Per other order (inputs from the last down, samples from the last down,
// fused products), the most it moves the values at the inputs, in units in
// the last place.
std::array<long long, 3> order_moves(const order_factors &f, const std::vector<double> &w);

struct order_goal {
    long long most = 54;   // no order moves a value farther, and one moves one this far
    long steps = 400000;   // pair draws at most
    std::uint64_t seed = 1;
};

// Steers the moves of the other orders to the goal: every order moves some
// value, none farther than goal.most, the largest move exactly goal.most.
// w must meet every stated value of bp to the bit; it changes only by
// pairs that keep them all, the exact sum and every window.  Returns
// whether the goal is met (w then meets it).
bool steer_order_moves(const bit_problem &bp, const order_factors &f, const order_goal &goal, std::vector<double> &w,
                       std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
