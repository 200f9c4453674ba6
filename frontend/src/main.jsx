import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App.jsx';
import { i18n, LANGUAGES } from './i18n/index.js';
import { startMedia } from './shell/media.js';
import { viewPainted } from './shell/viewPainted.js';
import './styles/document.css';
import './styles/fonts.css';
import './styles/app.css';

// The document declares small copies of the page fonts with the first view's characters, and the
// whole fonts for everything else; these are read now, before the live view needs them (a drawer,
// a dialog), instead of holding back its text when it opens.
function loadWholeFonts() {
  document.fonts?.forEach((face) => {
    if (face.status === 'unloaded') face.load().catch((error) => console.error(`font ${face.family}:`, error));
  });
}

// Once the view has been committed and that frame drawn: the major button is on screen, and only
// then do the background video and the music start, the whole fonts come in and the parts that
// wait for that frame (the settings drawer's content) are made.
function afterFirstFrame() {
  requestAnimationFrame(() =>
    setTimeout(() => {
      performance.mark('major-button-painted');
      startMedia();
      loadWholeFonts();
      viewPainted();
    }, 0),
  );
}

function FirstFrame({ children }) {
  useEffect(afterFirstFrame, []);
  return children;
}

// The view mounts over the document's first view, which shows the language the host handed over:
// the view starts in that language too, so that nothing changes on screen when it takes over.
const language = window.launcher?.language;
const ready = LANGUAGES.includes(language) ? i18n.changeLanguage(language) : Promise.resolve();
ready
  .catch((error) => console.error(`language ${language}:`, error))
  .finally(() =>
    createRoot(document.getElementById('root')).render(
      <FirstFrame>
        <App />
      </FirstFrame>,
    ),
  );
