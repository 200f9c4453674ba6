import { openInBrowser } from '../host.js';

// An address opened in the system browser; the page itself never navigates.
export default function ExternalLink({ href, className, children }) {
  const open = (event) => {
    event.preventDefault();
    event.stopPropagation();
    openInBrowser(href ?? '');
  };
  return (
    <a
      className={className ? `app-external-link ${className}` : 'app-external-link'}
      href={href ?? ''}
      draggable={false}
      onClick={open}
    >
      {children}
    </a>
  );
}
