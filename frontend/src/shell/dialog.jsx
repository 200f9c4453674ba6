// The message dialog. openDialog returns at once; each call opens its own dialog, so dialogs stack.
//   openDialog({ content, okText, onOk, cancelText, onCancel })
// content is a text (as a rule already translated); okText defaults to the text of `confirm`,
// cancelText to the text of `cancel`; the cancel button exists only when onCancel is given.
export function openDialog(_options) {
  throw new Error('the message dialog is not built yet');
}
