// The classic settings frame's controls: sliders dragged or stepped with the
// mouse or a finger, check boxes, buttons, text fields and choices. Each
// change goes to the processor through send_value (korvan.js).
'use strict';

function update_old_slider(id, value, text) {
    v[id] = value;
    var bar = document.getElementById('sliderbar_' + id);
    if (bar) { bar.style.width = Math.max(0, Math.min(1, value)) * 100 + '%'; }
    var shown = document.getElementById('text_value_' + id);
    if (shown && text !== undefined) { shown.textContent = text; }
}
function update_old_checkbox(id, value) {
    v[id] = value;
    var on = (value != 0) != (v_invert[id] != 0);
    ['L', 'M', 'R'].forEach(function (part) {
        var img = document.getElementById('button_' + id + '_' + part);
        if (img) { img.src = '/image/web__widget_' + (on ? 'on' : 'off') + '_' + part + '.png'; }
    });
}
function update_old_button(id) { v[id] = 0; }
function update_old_enum(id, value) {
    var select = document.getElementById('slider_' + id);
    if (select && select !== document.activeElement) { select.value = String(value); }
}
function update_old_string(id, text) {
    var input = document.getElementById('string_' + id);
    if (input && input !== document.activeElement) { input.value = text; }
}
function clck_openclose(id) {
    var open = document.getElementById('hr-open-' + id), closed = document.getElementById('hr-closed-' + id);
    if (!open || !closed) { return; }
    var opening = open.style.visibility !== 'visible';
    open.style.visibility = opening ? 'visible' : 'hidden';
    closed.style.visibility = opening ? 'hidden' : 'visible';
    var img = document.getElementById('img_hropen_' + id);
    if (img) { img.src = opening ? img_opened : img_closed; }
}
function clck(id, value, kind) { send_value(id, value, kind); }
function clck_slider(id) {
    var e = document.getElementById('slider_' + id);
    if (e) { clck(id, e.value, e.tagName === 'SELECT' ? 'enum' : 'text'); }
}
function clck_string(id) {
    var e = document.getElementById('string_' + id);
    if (e) { clck(id, e.value, 'string'); }
}
function clck_slider2(id) { clck(id, v[id], 'position'); }
function slider_place(id) { update_old_slider(id, v[id]); }
function slider_place_all() { for (var id in v_step) { slider_place(id); } }
function safebutton(event) { return event && event.button === 2 ? 2 : 0; }
function checkbox_click(id) {
    v[id] = 1 - v[id];
    update_old_checkbox(id, v[id]);
    clck(id, v[id], 'bool');
}
function button_click(id) { clck(id, 0, 'button'); }
function slider_drag_internal(id, x) {
    var capture = document.getElementById('slider_' + id);
    if (!capture) { return; }
    var width = capture.clientWidth || 1;
    x = (x - width / 2) / 0.9 + width / 2;
    update_old_slider(id, Math.max(0, Math.min(1, x / width)));
}
function pointerX(event, id) {
    var capture = document.getElementById('slider_' + id);
    var touch = event.touches && event.touches[0];
    var rect = capture.getBoundingClientRect();
    return (touch ? touch.clientX : event.clientX) - rect.left;
}
function slider_drag(event, id) { slider_drag_internal(id, pointerX(event, id)); }
function slider_move_tick_internal(id, up) {
    update_old_slider(id, Math.max(0, Math.min(1, v[id] + (up ? v_step[id] : -v_step[id]))));
    clck_slider2(id);
}
function slider_move_tick(event, id) {
    var capture = document.getElementById('slider_' + id);
    var x = pointerX(event, id) / (capture.clientWidth || 1);
    if (x < 0.4) { slider_move_tick_internal(id, false); } else if (x > 0.6) { slider_move_tick_internal(id, true); }
}
function slider_click(event, id) {
    if (safebutton(event) === 2) { slider_move_tick(event, id); } else { slider_drag(event, id); }
}
function mouse_down_old(event, id) {
    block_slide = true;
    if (safebutton(event) === 2) { down_right = true; down_right_id = id; slider_move_tick(event, id); return; }
    down_left = true;
    down_left_id = id;
    slider_drag(event, id);
    document.onmousemove = function (e) { if (down_left) { slider_drag(e, down_left_id); } };
}
function mouse_up_old() {
    if (down_left && down_left_id >= 0) { clck_slider2(down_left_id); }
    down_left = down_right = false;
    down_left_id = down_right_id = -1;
    block_slide = false;
    document.onmousemove = null;
}
function touch_move_old(event, id) { slider_drag(event, id); }
