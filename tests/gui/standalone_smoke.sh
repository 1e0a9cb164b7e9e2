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
# builder.png.
set -u
app=$1
shots=${2:-}
home=$(mktemp -d)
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

# Starts the program, waits for its window, checks it (JACK, screenshot when asked),
# then quits it with the close button at the right end of the window's own title
# bar; the program saves its state on the way out.
run_and_quit() {
    local screenshot=$1 action=${2:-}
    "$app" > "$home/out.log" 2>&1 &
    pid=$!
    if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name "Quarn Rig" | head -n 1); then
        echo "no window appeared"; cat "$home/out.log"; kill -9 $pid 2>/dev/null; exit 1
    fi
    sleep 2
    if ! kill -0 $pid 2>/dev/null; then echo "program died"; cat "$home/out.log"; exit 1; fi

    if [ -n "$jack_pid" ]; then
        ports=$(jack_lsp 2>/dev/null)
        if ! grep -q "^Quarn Rig.*:out_1$" <<< "$ports"; then
            echo "the program opened no JACK device"; echo "$ports"; cat "$home/out.log"
            kill -9 $pid 2>/dev/null; exit 1
        fi
        echo "playing through JACK (dummy driver)"
    fi

    if [ -n "$screenshot" ]; then
        mkdir -p "$(dirname "$screenshot")"
        if ! import -window "$window" "$screenshot"; then
            echo "no screenshot of the window"; kill -9 $pid 2>/dev/null; exit 1
        fi
        echo "screenshot: $screenshot"

        # A tone at the input makes the stages glow.
        tone_pid=""
        if [ -n "$jack_pid" ] && command -v jack_simple_client > /dev/null; then
            jack_simple_client > /dev/null 2>&1 &
            tone_pid=$!
            for _ in $(seq 1 50); do jack_lsp 2>/dev/null | grep -q "^jack_simple_client:output1$" && break; sleep 0.1; done
            jack_connect jack_simple_client:output1 "Quarn Rig:in_1" 2>/dev/null
        fi

        # Positions in the editor: its top is the first row of the header's colour below the
        # window's title bar; "Open device" sits below the rig's 100 px row at the right, the
        # "Look inside" tab at the right end of the device bar, and the first tube of the
        # amplifier's schematic where the canvas puts it at its first fitted scale.
        top=$(convert "$screenshot" -crop 1x200+5+0 txt:- | awk '/#222327/ { print NR - 2; exit }')
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove --window "$window" $((WIDTH - 74)) $((top + 166)) click 1
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove --window "$window" $((WIDTH - 30)) $((top + 58)) click 1
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$window")"
        if [ "$WIDTH" -lt 1180 ]; then
            echo "the amplifier's circuit did not open (window $WIDTH wide)"; kill -9 $pid 2>/dev/null; exit 1
        fi
        xdotool mousemove --window "$window" 518 $((top + 400)) click 1
        sleep 1
        if ! import -window "$window" "$(dirname "$screenshot")/circuit-view.png"; then
            echo "no screenshot of the circuit view"; kill -9 $pid 2>/dev/null; exit 1
        fi
        echo "screenshot: $(dirname "$screenshot")/circuit-view.png"
        [ -n "$tone_pid" ] && kill "$tone_pid" 2>/dev/null
    fi
    [ -n "$action" ] && "$action"

    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH - 18)) 15 click 1
    for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "program did not quit"; kill -9 $pid; exit 1; fi
    wait $pid; rc=$?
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

# The effect builder, opened as a player opens it: the custom pedal's tile (first
# among the stomp boxes, right of the input's) is clicked, then its panel's
# "Effect Builder..." button, found as the only long run of the button colour below
# the signal path. A part dragged from the palette onto the board is off the signal
# path: framed in the error colour and named in the status line.
open_effect_builder() {
    local shot=$home/window.png
    import -window "$window" "$shot"
    local top
    top=$(convert "$shot" -crop 1x200+5+0 txt:- | awk '/#222327/ { print NR - 2; exit }')
    xdotool mousemove --window "$window" 188 $((top + 90)) click 1
    sleep 1
    import -window "$window" "$shot"
    local body=$((top + 148)) button
    button=$(convert "$shot" -crop +0+$body txt:- | awk -v off=$body -F'[,: ]+' '
        /^#/ { next }
        { x = $1; y = $2; match_ = ($0 ~ /#2B2B30/) }
        y != py || x != px + 1 { run = 0 }
        match_ { run++ } ! match_ { run = 0 }
        run == 80 { print x - 40, y + off + 8; exit }
        { px = x; py = y }')
    if [ -z "$button" ]; then echo "no Effect Builder button on the custom pedal's panel"; kill -9 $pid; exit 1; fi
    xdotool mousemove --window "$window" $button click 1
    sleep 1

    # The builder's palette starts 36 px below its top; its fifth part sits 214 px down.
    local item=$((body + 36 + 234))
    xdotool mousemove --window "$window" 80 $item mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$window" $((80 + step * 55)) $((item - step * 20)); sleep 0.1
    done
    xdotool mousemove --window "$window" 520 $((body + 126)); sleep 0.2; xdotool mouseup 1
    sleep 1
    if ! import -window "$window" "$shots/builder.png"; then
        echo "no screenshot of the builder"; kill -9 $pid; exit 1
    fi
    local framed warned
    framed=$(convert "$shots/builder.png" txt:- | grep -c "#E5484D")
    warned=$(convert "$shots/builder.png" txt:- | grep -c "#F08A24")
    if [ "$framed" -lt 200 ] || [ "$warned" -lt 20 ]; then
        echo "the builder shows no framed problem ($framed pixels) or no status ($warned pixels)"; kill -9 $pid; exit 1
    fi
    echo "screenshot: $shots/builder.png (the effect builder with a problem framed)"
}

if [ -n "$shots" ]; then
    python3 "$check" put-first "$settings" custom-pedal || exit 1
    run_and_quit "" open_effect_builder
fi
