window.fixtureScripts.push('chat');
// Records drops the way the open panel reads them: the first file of the drop's list, as text.
window.fixtureDrops = [];
document.addEventListener('DOMContentLoaded', () => {
  document.body.addEventListener('dragover', (e) => e.preventDefault());
  document.body.addEventListener('drop', (e) => {
    e.preventDefault();
    const files = e.dataTransfer ? Array.from(e.dataTransfer.files) : [];
    if (!files.length) {
      window.fixtureDrops.push(null);
      return;
    }
    files[0].text().then((text) => window.fixtureDrops.push({ name: files[0].name, text }));
  });
});
