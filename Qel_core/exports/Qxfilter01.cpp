// The engine library Qxfilter01: every module comes from the engine's static library; the
// version script beside this file exports the Qel_ interface and nothing else.
