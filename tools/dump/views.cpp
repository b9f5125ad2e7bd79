// The records of all 68 models, for krigeval-dump.
#include "kriging/kriging_model.h"

namespace krigeval {
// Declared here by hand, since the table in model_view takes the address of each one. Every
// function therefore needs a definition in this namespace at link time, even if a run asks for a
// single model. They share one signature, no arguments and a record_view by value, which is what
// lets them sit in one array.
record_view view_g1();
record_view view_g2();
record_view view_g3();
record_view view_g4();
record_view view_g5();
record_view view_g6();
record_view view_g7();
record_view view_g8();
record_view view_g9();
record_view view_g10();
record_view view_g11();
record_view view_g12();
record_view view_g13();
record_view view_g14();
record_view view_g15();
record_view view_g16();
record_view view_g17();
record_view view_g18();
record_view view_g19();
record_view view_g20();
record_view view_g21();
record_view view_g22();
record_view view_g23();
record_view view_g24();
record_view view_g25();
record_view view_g26();
record_view view_g27();
record_view view_g28();
record_view view_g29();
record_view view_g30();
record_view view_g31();
record_view view_g32();
record_view view_g33();
record_view view_g34();
record_view view_g35();
record_view view_g36();
record_view view_g37();
record_view view_g38();
record_view view_g39();
record_view view_g40();
record_view view_g41();
record_view view_g42();
record_view view_g43();
record_view view_g44();
record_view view_g45();
record_view view_g46();
record_view view_g47();
record_view view_g48();
record_view view_g49();
record_view view_g50();
record_view view_g51();
record_view view_g52();
record_view view_g53();
record_view view_g54();
record_view view_g55();
record_view view_g56();
record_view view_g57();
record_view view_g58();
record_view view_g59();
record_view view_g60();
record_view view_g61();
record_view view_g62();
record_view view_g63();
record_view view_g64();
record_view view_g65();
record_view view_g66();
record_view view_g67();
record_view view_g68();

// Precondition: k runs from 1 to 68. Nothing here checks it, so the caller has to; krigeval-dump
// does so when it parses its argument, before it calls this.
record_view model_view(int k)
{
    using view_fn = record_view (*)();
    // The position in the list is the only link between a number and its model, so the entries
    // must stay in numeric order. With the size fixed at 68, one entry too many fails to compile,
    // but one too few still compiles and leaves a null pointer at the end.
    static constexpr view_fn views[68] = {
        view_g1,
        view_g2,
        view_g3,
        view_g4,
        view_g5,
        view_g6,
        view_g7,
        view_g8,
        view_g9,
        view_g10,
        view_g11,
        view_g12,
        view_g13,
        view_g14,
        view_g15,
        view_g16,
        view_g17,
        view_g18,
        view_g19,
        view_g20,
        view_g21,
        view_g22,
        view_g23,
        view_g24,
        view_g25,
        view_g26,
        view_g27,
        view_g28,
        view_g29,
        view_g30,
        view_g31,
        view_g32,
        view_g33,
        view_g34,
        view_g35,
        view_g36,
        view_g37,
        view_g38,
        view_g39,
        view_g40,
        view_g41,
        view_g42,
        view_g43,
        view_g44,
        view_g45,
        view_g46,
        view_g47,
        view_g48,
        view_g49,
        view_g50,
        view_g51,
        view_g52,
        view_g53,
        view_g54,
        view_g55,
        view_g56,
        view_g57,
        view_g58,
        view_g59,
        view_g60,
        view_g61,
        view_g62,
        view_g63,
        view_g64,
        view_g65,
        view_g66,
        view_g67,
        view_g68,
    };
    // Numbers start at 1 and the array at 0: k = 1 takes views[0], which is view_g1, and k = 68
    // takes views[67], view_g68. Only the chosen function is called.
    return views[k - 1]();
}

}  // namespace krigeval
