import { useEffect, useState } from 'react';

// Media elements cannot load from the page's own scheme: the file is fetched and played from a
// blob URL. Gives null until the blob is ready (or when the file cannot be read).
export function useBlobUrl(path) {
  const [url, setUrl] = useState(null);
  useEffect(() => {
    let made = null;
    let live = true;
    fetch(path)
      .then((response) => {
        if (!response.ok) throw new Error(`status ${response.status}`);
        return response.blob();
      })
      .then((blob) => {
        made = URL.createObjectURL(blob);
        if (live) setUrl(made);
        else URL.revokeObjectURL(made);
      })
      .catch((error) => console.error(`${path} not loaded:`, error));
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [path]);
  return url;
}
