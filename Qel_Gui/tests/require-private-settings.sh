# Sourced by the tests that run the program: the program must never see the user's files.
# run-under-xvfb gives it HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME and
# CORVASSO_MACHINE_SETTINGS of its own; a test refuses to run without them.
case "${CORVASSO_MACHINE_SETTINGS:-}" in
  "$HOME"/*) ;;
  *) echo "run this test through run-under-xvfb (no private settings folders)"; exit 1 ;;
esac
