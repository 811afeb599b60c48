// The PC key number (1..112) of every key of the 101-key keyboard, by the
// KeyboardEvent.code that names its position: the same whatever layout the
// PC's system uses, as the keyboard's own key numbers are.

const ROWS = [
  ['Backquote', 1], ['Minus', 12], ['Equal', 13], ['Backslash', 14], ['Backspace', 15],
  ['Tab', 16], ['BracketLeft', 27], ['BracketRight', 28], ['ControlLeft', 30],
  ['Semicolon', 40], ['Quote', 41], ['Enter', 43], ['ShiftLeft', 44], ['IntlBackslash', 45],
  ['Comma', 53], ['Period', 54], ['Slash', 55], ['ShiftRight', 57], ['AltLeft', 58],
  ['Space', 61], ['CapsLock', 64],
  ['F2', 65], ['F4', 66], ['F6', 67], ['F8', 68], ['F10', 69],
  ['F1', 70], ['F3', 71], ['F5', 72], ['F7', 73], ['F9', 74], ['F11', 75], ['F12', 76],
  ['PrintScreen', 77], ['Pause', 79], ['Insert', 80], ['Delete', 81], ['Home', 82],
  ['End', 83], ['PageUp', 84], ['PageDown', 85], ['ArrowUp', 86], ['ArrowDown', 87],
  ['ArrowLeft', 88], ['ArrowRight', 89], ['Escape', 90],
  ['Numpad7', 91], ['Numpad4', 92], ['Numpad1', 93], ['NumLock', 95], ['Numpad8', 96],
  ['Numpad5', 97], ['Numpad2', 98], ['Numpad0', 99], ['ScrollLock', 100], ['Numpad9', 101],
  ['Numpad6', 102], ['Numpad3', 103], ['NumpadDecimal', 104], ['NumpadMultiply', 106],
  ['NumpadSubtract', 107], ['NumpadAdd', 108], ['NumpadEnter', 109], ['AltRight', 110],
  ['ControlRight', 111], ['NumpadDivide', 112],
];

function letters(keys, first) {
  return [...keys].map((k, i) => [`Key${k}`, first + i]);
}

export const KEY_NUMBER_OF_CODE = new Map([
  ...ROWS,
  ...['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((d, i) => [`Digit${d}`, 2 + i]),
  ...letters('QWERTYUIOP', 17), ...letters('ASDFGHJKL', 31), ...letters('ZXCVBNM', 46),
]);

// The code of every key number, for the tests' typing keyboard.
export const CODE_OF_KEY_NUMBER = new Map([...KEY_NUMBER_OF_CODE].map(([c, n]) => [n, c]));

// The key number of a KeyboardEvent, or 0 for a key the 101-key keyboard has not.
export function keyNumberOf(event) {
  return KEY_NUMBER_OF_CODE.get(event.code) || 0;
}
