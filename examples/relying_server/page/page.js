// The relying server's page: asks for challenges, presents synthetic
// fingers, and shows the accounts and the challenges as the server reports
// them (polled every second). Names are put in as text, never as markup.
"use strict";

const $ = (id) => document.getElementById(id);

async function call(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: body ? { "Content-Type": "application/json" } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await response.text();
  const data = text ? JSON.parse(text) : {};
  if (!response.ok) throw new Error(data.message || `HTTP ${response.status}`);
  return data;
}

function say(text) { $("message").textContent = text; }

async function ask(op, account, user) {
  try {
    const body = { op, account };
    if (user !== undefined) body.user = user;
    const challenge = await call("POST", "/api/challenges", body);
    say(`challenge ${challenge.id}: ${op} sent`);
    refresh();
  } catch (error) {
    say(`${op}: ${error.message}`);
  }
}

function cell(row, text, className) {
  const td = document.createElement("td");
  td.textContent = text === undefined || text === null ? "" : String(text);
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function outcomeText(c) {
  let text = c.outcome || "";
  if (c.state === "refused" && c.status && !text.includes(String(c.status))) {
    text = `${c.status}: ${c.meaning}` + (text ? ` (${text})` : "");
  }
  if (c.state === "in progress" && c.agent) text = `with agent ${c.agent}`;
  return text;
}

function renderChallenges(challenges) {
  const body = $("challenges");
  body.replaceChildren();
  for (const c of challenges) {
    const row = document.createElement("tr");
    row.id = `challenge-${c.id}`;
    row.dataset.state = c.state;
    row.dataset.op = c.op;
    cell(row, c.id);
    cell(row, c.op);
    cell(row, c.account);
    cell(row, c.user);
    cell(row, c.state, `state state-${c.state.replace(" ", "-")}`);
    cell(row, outcomeText(c), "outcome");
    body.appendChild(row);
  }
}

function userButton(td, label, op, account, user) {
  const button = document.createElement("button");
  button.textContent = label;
  button.addEventListener("click", () => ask(op, account, user));
  td.appendChild(button);
  td.appendChild(document.createTextNode(" "));
}

function renderAccounts(accounts) {
  const body = $("accounts");
  body.replaceChildren();
  for (const a of accounts) {
    const users = a.users.length ? a.users : [null];
    users.forEach((u, i) => {
      const row = document.createElement("tr");
      cell(row, i === 0 ? a.name : "");
      cell(row, i === 0 ? a.keyKind : "");
      cell(row, i === 0 ? a.days : "");
      const name = cell(row, u ? u.name : "(no users)");
      cell(row, u ? u.days : "");
      const actions = cell(row, u ? u.expiry : "");
      if (u) {
        name.className = "user";
        actions.appendChild(document.createElement("br"));
        userButton(actions, "verify", "verify", a.name, u.name);
        userButton(actions, "re-key", "rekey-user", a.name, u.name);
        userButton(actions, "delete", "delete", a.name, u.name);
      }
      body.appendChild(row);
    });
  }
}

function fillSelect(select, values) {
  const wanted = values.map(String);
  const have = Array.from(select.options).map((o) => o.value);
  if (wanted.join() === have.join()) return;
  const kept = select.value;
  select.replaceChildren(...wanted.map((v) => new Option(v, v)));
  if (wanted.includes(kept)) select.value = kept;
}

function renderFingers(fingers) {
  $("finger-panel").hidden = !fingers.available;
  if (!fingers.available) return;
  fillSelect($("finger"), fingers.fingers);
  fillSelect($("impression"), fingers.impressions);
}

async function refresh() {
  try {
    const state = await call("GET", "/api/state");
    renderChallenges(state.challenges);
    renderAccounts(state.accounts);
    renderFingers(state.fingers);
  } catch (error) {
    say(`the server cannot be reached: ${error.message}`);
  }
}

document.addEventListener("DOMContentLoaded", () => {
  for (const button of document.querySelectorAll("#ask button[data-op]")) {
    button.addEventListener("click", () => {
      const op = button.dataset.op;
      const namesUser = !["search", "rekey-account"].includes(op);
      ask(op, $("account").value, namesUser ? $("user").value : undefined);
    });
  }
  $("present").addEventListener("click", async () => {
    try {
      const finger = Number($("finger").value), impression = Number($("impression").value);
      await call("POST", "/api/finger", { finger, impression });
      say(`finger ${finger}, impression ${impression} is on the scanner`);
    } catch (error) {
      say(`present a finger: ${error.message}`);
    }
  });
  refresh();
  setInterval(refresh, 1000);
});
