import { createRoot } from 'react-dom/client';
import App from './App.jsx';
import './styles/document.css';
import './styles/fonts.css';
import './styles/app.css';

createRoot(document.getElementById('root')).render(<App />);
