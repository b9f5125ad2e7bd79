// What the scales, slopes and weights of models 10 to 18 (the models over
// sample set D) must be, and what they must deliver at the samples and at
// the uniform designs.  Shared by the fitter of these models and their
// checks.
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_FACTS_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_FACTS_H

#include <cmath>
#include <vector>

#include "record.h"

namespace datagen::models_10_18 {


inline double width(int k)
{
    double lo, hi;
    design_bounds(k, lo, hi);
    return hi - lo;
}

// The floor of the scales, 0.001 / width^1.9 to 15 significant digits, and
// the ceiling, 1 / width^1.9, as the stored doubles.
inline double floor_scale(int k)
{
    const double w = width(k);
    if (std::fabs(w - 1.7) < 1e-9) return 0.000364877471230023;
    if (std::fabs(w - 1.8) < 1e-9) return 0.000327327309140129;
    if (std::fabs(w - 2.0) < 1e-9) return 0.000267943365634073;
    if (std::fabs(w - 0.5) < 1e-9) return 0.00373213196614723;
    if (std::fabs(w - 1.0) < 1e-9) return 0.001;
    return 0.000462835441774405;
}
constexpr double ceiling_scale_15 = 0.462835441774405;  // width 1.5


struct weight { int i; double v; };
struct design_value { double d, v; };

struct model_facts {
    int model;
    int positive, negative;
    int min_at, max_at, least_at;        // samples of the extremes and the smallest magnitude (0: not named)
    std::vector<weight> given;           // stated weights
    std::vector<int> largest;            // samples of the largest magnitudes, largest first
    double sum_bound;                    // |exact sum of the weights| <= this
    double slope_sum_bound;              // linear trend: |sum_i pcoef(i) s(i,k)| <= this (0: no bound)
    // Values at the samples: within grid_tol of a multiple of grid_step
    // (grid_step 0: no grid), between out_lo and out_hi (lo > hi: no range).
    double grid_step, grid_tol;
    double out_lo, out_hi;
    std::vector<weight> sample_values;   // stated values at samples (sample, value)
    // Values at the uniform designs: within design_tol of the value (relative
    // when design_rel).
    std::vector<design_value> designs;
    double design_tol;
    bool design_rel;
};

// Bounds of the stated sample ranges: "about 13.4 and 24.1" are met by
// extremes that round to them.
inline const std::vector<model_facts> &all_facts()
{
    static const std::vector<model_facts> v = {
        {10, 277, 267, 544, 207, 0,
         {{1, 0.390514794258646}, {207, 14.2874651474621}, {544, -16.9247522979455}},
         {544, 207, 53, 17}, 2e-13, 0,
         0.01, 3e-12, 13.35, 24.15, {},
         {{0, 7.91}, {0.5, 19.7}, {1, 31.5}}, 0.005, false},
        {11, 275, 269, 24, 428, 345,
         {{1, 1.51683740590928}, {2, 0.475281218930164}, {24, -17.7236809000501}, {345, -0.00183929307986215},
          {428, 13.2450097841341}, {544, -0.722979617573696}},
         {}, 5e-14, 0,
         0, 0, 1, 0, {}, {}, 0, false},
        {12, 271, 273, 53, 207, 0,
         {{1, 1.36550887188999}, {53, -15.6643512788329}, {207, 22.0516989272094}, {544, 6.63050894672665}},
         {}, 2e-13, 0,
         0.01, 1e-11, 1, 0, {}, {}, 0, false},
        {13, 267, 277, 53, 11, 291,
         {{1, -0.00842010703286197}, {2, -0.0597424690019982}, {3, -0.401923995973319}, {4, 0.636208677172497},
          {9, -0.0864669569657723}, {11, 11.7974431990014}, {13, 1.57915550016335}, {17, -6.30967394228509},
          {21, 0.461879569438127}, {24, -1.7571798597667}, {37, 0.251117819966913}, {53, -9.60651661970131},
          {207, 3.58942732449515}, {291, 0.000965776092923468}, {340, 3.78860152748334},
          {542, -0.116245618489356}, {543, -3.13271794885442}, {544, -2.33541792580796}},
         {11, 53, 17, 340, 207, 543}, 5e-15, 4.2e-13,
         0, 0, 1, 0, {{1, 7.55}},
         {{0, 3.04141642453}, {0.5, 12.1831038304}, {1, 24.4921687038}}, 1e-12, true},
        {14, 275, 269, 11, 53, 213,
         {{1, 0.00456209932360463}, {11, -7.55180673768103}, {53, 12.9027693738808}, {207, -7.41551535314446},
          {213, 0.0016330830564975}, {544, -3.669734943381}},
         {53, 11, 207}, 1e-12, 1e-12,
         0.01, 1e-11, 1, 0, {}, {}, 0, false},
        {15, 279, 265, 207, 495, 0,
         {{1, 0.354805145101094}, {207, -8.97215376303254}, {495, 9.85469551257243}, {544, 0.586479686597339}},
         {}, 2e-13, 0,
         0.01, 3e-12, 24, 55, {}, {}, 0, false},
        {16, 280, 264, 406, 386, 150,
         {{1, -0.115440236441368}, {2, -0.077068159406314}, {4, 2.33939891279967}, {17, -3.96792105609979},
          {37, 0.0229087264914425}, {150, 0.000776845557927815}, {386, 4.94153155755214},
          {406, -4.63729191597254}, {543, -1.37203147625706}, {544, 0.616540946558018}},
         {}, 1e-12, 1e-11,
         0.01, 1e-10, 29.47, 62.7, {{1, 35.84}, {2, 36.6}, {3, 41.98}, {71, 62.7}, {86, 29.47}},
         {{0, 17.31545463835102}, {0.5, 44.85366139723294}, {1, 81.89539198017265}}, 4, false},
        {17, 279, 265, 24, 468, 0,
         {{1, -2.43630402848077}, {24, -41.2410633545929}, {468, 74.1763012892274}, {544, 21.1998505567355}},
         {}, 0, 0,
         0.01, 1e-12, 1, 0, {}, {}, 0, false},
        {18, 268, 276, 24, 207, 419,
         {{1, 0.0339001417019651}, {2, -0.043420447452598}, {3, -0.096247488396732}, {4, -0.362497981249746},
          {5, -0.0339780057074665}, {11, 5.28931863585811}, {13, 3.34030836595145}, {17, -3.41956800213387},
          {24, -4.27197166493958}, {37, -2.23885111618892}, {53, -3.82183149444418}, {207, 5.65669843895911},
          {419, -0.000259117624952899}, {422, 1.35605803523297}, {540, 0.425852856855765},
          {541, -0.159859243632615}, {542, 0.323407763937588}, {543, -0.122000776769604},
          {544, -0.570944423633636}},
         {}, 1e-13, 1.1747572522859283e-13 * 1.0000001,
         0.01, 5e-13, 5.76, 23.74, {{1, 11.07}, {2, 6.49}, {3, 19.22}, {544, 5.76}},
         {{0, 4.400866432978962}, {0.5, 15.480330453621052}, {1, 30.987137436409803}}, 0, false},
    };
    return v;
}

inline const model_facts &facts_of(int m) { return all_facts().at(static_cast<std::size_t>(m - 10)); }

}  // namespace datagen::models_10_18

#endif
