#!/usr/bin/env bash
# Starts the standalone program without a display and expects a clear message and
# a failure, not a crash. Then starts it under the display, waits for its window, checks that it opened a
# JACK device on a private dummy-driver server (when jackd is installed), then
# asks it to quit and expects a clean exit and the rig's state saved in the
# program's settings file; starts it again with another rig written into that file
# and expects that rig saved when it quits. With a second argument, writes a
# screenshot of the program's window as standalone.png into that folder, then opens
# the amplifier's circuit ("Look inside"), selects its first tube and writes
# circuit-view.png, with a sine played into the (unmuted) input when JACK's example
# client is installed; and starts it a third time to open the effect builder and write
# builder.png. The third argument is the layout probe, which tells where the program's
# editor puts what the test clicks; every step waits for what it expects to see, with
# a time limit, never for a fixed time.
set -u
app=$1
shots=${2:-}
probe=${3:-}
home=$(mktemp -d)
state_file=""
framed=0
warned=0
export HOME=$home
jack_pid=""

cleanup() {
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

nodisplay=$(env -u DISPLAY timeout 60 "$app" 2>&1); rc=$?
if [ $rc -ne 1 ] || ! grep -q "needs a graphical display" <<< "$nodisplay"; then
    echo "without a display: exit code $rc (expected 1) and no clear message"; echo "$nodisplay"; exit 1
fi
echo "without a display: $nodisplay"

if command -v jackd > /dev/null; then
    export JACK_DEFAULT_SERVER="quarn-smoke-$$"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 1 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done
    mkdir -p "$home/.config"
    cat > "$home/.config/Quarn Rig.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="Auto-connect ON" audioInputDeviceName="Auto-connect ON" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
fi

fail() { echo "$1"; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

# Runs the command every 0.2 s until it succeeds, for at most the given seconds.
wait_until() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.2
    done
}

# The editor's top in the window: the first row of the header's colour below the
# window's own title bar (empty until the editor has painted).
editor_top() {
    import -window "$window" "$home/top.png" 2> /dev/null || return 1
    top=$(convert "$home/top.png" -crop 1x200+5+0 txt:- | awk '/#222327/ { print NR - 2; exit }')
    [ -n "$top" ]
}

jack_device_open() { jack_lsp 2> /dev/null | grep -q "^Quarn Rig.*:out_1$"; }

# locate VIEW TARGET: the target's centre (X, Y) and area (AREA, as WxH+X+Y) in the
# window, from the layout probe for the editor at the window's current size in the
# program's saved state (when there is one).
locate() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local found ax ay aw ah
    found=$("$probe" ${state_file:+--state "$state_file"} "$1" "$2" "$WIDTH" $((HEIGHT - top))) \
        || fail "the layout probe found no $2 in the view $1"
    read -r ax ay aw ah <<< "$found"
    X=$((ax + aw / 2)); Y=$((top + ay + ah / 2)); AREA="${aw}x${ah}+${ax}+$((top + ay))"
}

# A checksum of the pixels of an area of the window.
area_sum() {
    import -window "$window" "$home/area.png" 2> /dev/null && convert "$home/area.png" -crop "$1" +repage rgb:- 2> /dev/null | md5sum
}

# The area of TARGET in VIEW shows something new (unlike before the click) and holds
# still (the zoom between views has ended).
shows_new() {
    locate "$1" "$2"
    local first second
    first=$(area_sum "$AREA") && [ "$first" != "$3" ] || return 1
    sleep 0.2
    second=$(area_sum "$AREA") && [ "$first" = "$second" ]
}

# click_through VIEW TARGET NEXT_VIEW NEXT_TARGET: clicks the target and waits until
# the next view shows its target.
click_through() {
    locate "$3" "$4"
    local before
    before=$(area_sum "$AREA")
    locate "$1" "$2"
    xdotool mousemove --window "$window" $X $Y click 1
    wait_until 30 shows_new "$3" "$4" "$before" || fail "after a click on $2 the view $3 did not show $4"
}

# Starts the program, waits for its window, checks it (JACK, screenshot when asked),
# then quits it with the close button at the right end of the window's own title
# bar; the program saves its state on the way out.
run_and_quit() {
    local screenshot=$1 action=${2:-}
    "$app" > "$home/out.log" 2>&1 &
    pid=$!
    if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name "Quarn Rig" | head -n 1); then
        cat "$home/out.log"; fail "no window appeared"
    fi
    wait_until 60 editor_top || { cat "$home/out.log"; fail "the window shows no editor"; }
    if ! kill -0 $pid 2>/dev/null; then echo "program died"; cat "$home/out.log"; exit 1; fi

    if [ -n "$jack_pid" ]; then
        if ! wait_until 30 jack_device_open; then
            jack_lsp 2>/dev/null; cat "$home/out.log"; fail "the program opened no JACK device"
        fi
        echo "playing through JACK (dummy driver)"
    fi

    if [ -n "$screenshot" ]; then
        mkdir -p "$(dirname "$screenshot")"
        import -window "$window" "$screenshot" || fail "no screenshot of the window"
        echo "screenshot: $screenshot"

        # A tone at the input makes the stages glow.
        tone_pid=""
        if [ -n "$jack_pid" ] && command -v jack_simple_client > /dev/null; then
            jack_simple_client > /dev/null 2>&1 &
            tone_pid=$!
            tone_ready() { jack_lsp 2>/dev/null | grep -q "^jack_simple_client:output1$"; }
            wait_until 10 tone_ready && jack_connect jack_simple_client:output1 "Quarn Rig:in_1" 2>/dev/null
        fi

        # "Open device" of the amplifier, its "Look inside" tab, then its first tube: the
        # device bar shows the tube's crumb.
        click_through rig open-device panel:amp look-inside
        click_through panel:amp look-inside circuit:amp look-inside
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "$WIDTH" -ge 1180 ] || fail "the amplifier's circuit did not open (window $WIDTH wide)"
        locate circuit:amp device-bar
        local bar
        bar=$(area_sum "$AREA")
        locate circuit:amp first-tube
        xdotool mousemove --window "$window" $X $Y click 1
        wait_until 30 shows_new circuit:amp device-bar "$bar" || fail "selecting the first tube changed nothing"
        import -window "$window" "$(dirname "$screenshot")/circuit-view.png" || fail "no screenshot of the circuit view"
        echo "screenshot: $(dirname "$screenshot")/circuit-view.png"
        [ -n "$tone_pid" ] && kill "$tone_pid" 2>/dev/null
    fi
    [ -n "$action" ] && "$action"

    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH - 18)) 15 click 1
    for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "program did not quit"; kill -9 $pid; exit 1; fi
    wait $pid; rc=$?
    pid=""
    echo "exit code $rc"
    [ $rc -eq 0 ] || exit $rc
}

check=$(dirname "$0")/saved_state_check.py
run_and_quit "${shots:+$shots/standalone.png}"
settings=$(find "$home" -name "Quarn Rig.settings" | head -n 1)
[ -n "$settings" ] || { echo "no settings file saved"; exit 1; }
python3 "$check" check "$settings" || exit 1

# Restarted with a rig unlike the default, it plays that rig and saves it again.
python3 "$check" make-rig "$settings" "$home/response.wav" "$home/expected.json" || exit 1
run_and_quit ""
python3 "$check" compare "$settings" "$home/expected.json" || exit 1

# The effect builder, opened as a player opens it: the custom pedal's tile is clicked,
# then its panel's "Effect Builder..." button. A part dragged from the palette onto the
# board is off the signal path: framed in the error colour and named in the status line.
open_effect_builder() {
    click_through rig tile:custom-pedal select:custom-pedal "button:Effect Builder..."
    click_through select:custom-pedal "button:Effect Builder..." pedal-builder palette:diodes

    locate pedal-builder board
    local to_x=$X to_y=$Y
    locate pedal-builder palette:diodes
    xdotool mousemove --window "$window" $X $Y mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$window" $((X + (to_x - X) * step / 8)) $((Y + (to_y - Y) * step / 8)); sleep 0.1
    done
    sleep 0.2; xdotool mouseup 1
    wait_until 30 builder_shows_the_problem || fail "the builder shows no framed problem ($framed pixels) or no status ($warned pixels)"
    echo "screenshot: $shots/builder.png (the effect builder with a problem framed)"
}

builder_shows_the_problem() {
    import -window "$window" "$shots/builder.png" || return 1
    framed=$(convert "$shots/builder.png" txt:- | grep -c "#E5484D")
    warned=$(convert "$shots/builder.png" txt:- | grep -c "#F08A24")
    [ "$framed" -ge 200 ] && [ "$warned" -ge 20 ]
}

if [ -n "$shots" ]; then
    python3 "$check" put-first "$settings" custom-pedal || exit 1
    state_file=$home/state.bin
    python3 "$check" export "$settings" "$state_file" || exit 1
    run_and_quit "" open_effect_builder
fi
