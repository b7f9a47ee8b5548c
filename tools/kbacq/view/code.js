// The HALCON code that reproduces the session, in HDevelop and in C++.
import { $, showMessage } from './page.js?token={{token}}';

const shown = { code: { hdevelop: '', cpp: '' }, tab: 'hdevelop' };

function showCode() {
  $('code').textContent = shown.tab === 'cpp' ? shown.code.cpp : shown.code.hdevelop;
  $('tab-hdevelop').classList.toggle('active', shown.tab === 'hdevelop');
  $('tab-cpp').classList.toggle('active', shown.tab === 'cpp');
}

export function onCode(message) {
  shown.code = message;
  showCode();
}

$('tab-hdevelop').addEventListener('click', () => { shown.tab = 'hdevelop'; showCode(); });
$('tab-cpp').addEventListener('click', () => { shown.tab = 'cpp'; showCode(); });
$('copy-code').addEventListener('click', async () => {
  const text = $('code').textContent;
  try {
    await navigator.clipboard.writeText(text);
    showMessage('copied');
  } catch {
    const range = document.createRange();
    range.selectNodeContents($('code'));
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    showMessage(document.execCommand('copy') ? 'copied' : 'select the code and copy it');
  }
});
