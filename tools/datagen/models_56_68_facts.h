// What the sample weights of models 56 to 68 must be: the weights given,
// how many are positive and negative, where the extremes stand, how their
// sum vanishes.  Shared by the fitter of these models and the checks.
#ifndef KRIGEVAL_DATAGEN_MODELS_56_68_FACTS_H
#define KRIGEVAL_DATAGEN_MODELS_56_68_FACTS_H

namespace datagen::models_56_68 {

struct weight { int i; double v; };

enum sum_kind { exact_below, index_order_below, index_order_equals };

struct weight_facts {
    int model;
    int positive, negative;
    int min_at, max_at, least_at;  // sample of the smallest, largest and smallest-magnitude weight (0: not named)
    double least;                  // smallest magnitude where no sample is named (0: none stated)
    weight given[8];
    int n_given;
    double sum_bound;              // the sum lies within this of zero (or equals it, for index_order_equals)
    sum_kind kind;
    bool linear;                   // weights orthogonal to the trend's terms at the samples
    double slope_sum_bound;        // bound on each sum of pcoef(i) * s(i, k)
};

constexpr weight_facts weights[13] = {
    {56, 111, 107, 113, 202, 0, 0.580051881471277,
     {{1, -14.2408280762994}, {113, -1759.77441632837}, {202, 1925.9811721768}, {218, 922.398233658805}}, 4,
     1e-11, exact_below, false, 0},
    {57, 115, 103, 161, 156, 9, 0,
     {{1, 8.28228175743056}, {2, 187.949119072943}, {9, -0.328517449765616}, {156, 1771.72071206605},
      {161, -1717.28722356806}, {218, 171.129976563003}}, 6,
     1e-11, exact_below, false, 0},
    {58, 107, 111, 113, 156, 70, 0,
     {{1, -34.9109821645459}, {2, -13.1598001048402}, {70, 0.0524462413066438}, {113, -1769.42583219277},
      {156, 1748.94445810234}, {218, 40.2967842011606}}, 6,
     1e-11, exact_below, false, 0},
    {59, 104, 114, 134, 99, 55, 0,
     {{1, -4.15368532723279}, {55, 0.676834425908965}, {99, 666.344677101154}, {134, -513.004048035852},
      {218, -109.17413142023}}, 5,
     1e-12, exact_below, false, 0},
    {60, 101, 117, 135, 121, 123, 0,
     {{1, 11.1232743892029}, {2, 8.87535870874233}, {121, 108.412667140393}, {123, 0.0728117122010912},
      {135, -79.4391566238317}, {218, -33.8712109344152}}, 6,
     1.3e-11, index_order_below, true, 1.3e-11},
    {61, 95, 123, 133, 99, 31, 0,
     {{1, -6.36684100273666}, {2, 10.3074141793792}, {31, 0.212403359015022}, {99, 327.041711351364},
      {133, -330.146409974367}, {218, -80.7948398619586}}, 6,
     -0x1p-41, index_order_equals, false, 0},
    {62, 110, 108, 186, 149, 28, 0,
     {{1, 0.08873147957919}, {28, -0.000134126091026821}, {149, 1.02726701242689}, {186, -1.30275576826386},
      {218, -0.435234905485395}}, 5,
     3e-15, exact_below, true, 3e-14},
    {63, 112, 106, 135, 99, 0, 0,
     {{1, 0.0482971145042232}, {99, 4.4825943923139}, {121, 2.87558100154022}, {135, -5.20440177727324},
      {186, -3.65988310116865}, {191, 2.97789807378531}, {218, -0.0706141612386464}}, 7,
     1e-13, exact_below, false, 0},
    {64, 107, 111, 207, 165, 0, 0,
     {{1, 1.26413011431114}, {165, 73.0650795738861}, {207, -124.858955688539}, {218, -41.8194382674844}}, 4,
     1e-12, exact_below, false, 0},
    {65, 110, 108, 133, 121, 146, 0,
     {{1, -0.841004710256038}, {121, 190.478166367507}, {133, -197.397697703244}, {146, -0.0762712566257393},
      {218, -35.1595433613765}}, 5,
     1e-12, exact_below, false, 0},
    {66, 109, 109, 186, 147, 84, 0,
     {{1, 1.70353138488898}, {2, 0.323016643617501}, {19, -4.33384986481062}, {84, -0.0110441134657467},
      {147, 33.6040431691713}, {186, -43.057299545903}, {218, -14.5663799337887}}, 7,
     1e-12, exact_below, false, 0},
    {67, 102, 116, 135, 204, 9, 0,
     {{1, -0.886457000281864}, {2, 48.5796822531826}, {9, 0.0923241184075436}, {135, -171.362047121261},
      {204, 95.7633922554987}, {217, 21.6745052378342}, {218, 26.9791851867111}}, 7,
     1e-12, index_order_below, false, 0},
    {68, 111, 107, 135, 99, 76, 0,
     {{1, 0.0840275299382398}, {76, -0.00447076736120957}, {99, 14.0711807530249}, {135, -11.6703968764691},
      {218, -0.0580766433761442}}, 5,
     1e-12, exact_below, false, 0},
};

inline const weight_facts &weights_of(int m) { return weights[m - 56]; }

// Model 63: the five largest magnitudes, largest first.
constexpr int m63_top[5] = {135, 99, 186, 191, 121};
// Model 66: weights of the spread group stay within the magnitude of
// sample 19's; 70 weights exceed it, all in the clustered group.
constexpr int m66_above = 70;

}  // namespace datagen::models_56_68

#endif
